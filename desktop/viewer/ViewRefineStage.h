// The matte refinement as a stage after the pass in playback's run (pipeline/FrameStage.h): the
// stages of one pixel each (PerPixelStages) on the pixels in view, with the garbage and holdout
// masks sampled at the same pixels, as the viewer refines the pixels in view it keys first.
// Cleanup, which looks at neighbours, waits for the whole frame keyed when playing stops.
#pragma once

#include <mutex>

#include "pipeline/FrameStage.h"
#include "viewer/KeyWorker.h"
#include "viewer/PlaybackInput.h"
#include "viewer/ViewRefinement.h"

namespace tarnwick_desktop {

class ViewRefineStage final : public tarnwick_engine::FrameStage {
public:
    // `key`: the filter's block or (without one) the effect's match alpha, and the refinement.
    ViewRefineStage(KeySettings key, const PlaybackInput& input);
    Place Where() const override { return Place::AfterPass; }
    tarnwick_engine::StageNeeds Needs() const override;
    std::string Run(tarnwick_engine::StageFrame& frame) override;

private:
    const KeySettings key_;
    const tarnwick_refine::RefineSettings perPixel_;
    const PlaybackInput& input_;
    std::mutex masksMutex_;
    ViewMasks masks_;  // read once a frame size (and frame, for a mask sequence)
};

}  // namespace tarnwick_desktop
