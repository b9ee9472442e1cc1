// The matte refinement (refine/RefineStage.h) as frame stages after the plug-in's pass
// (pipeline/FrameStage.h). A refined composite is not among them: it keys FG by the refinement
// and lays it over BG instead of running the filter's pass at all (RefinedCompositePass).
#pragma once

#include <memory>

#include "kernels/KeyMatch.h"
#include "pipeline/FrameStage.h"
#include "pipeline/FrameWork.h"
#include "plugin_host/FilterBlock.h"
#include "refine/RefineSettings.h"
#include "refinement/RefineMaskFiles.h"

namespace tarnwick_engine {

// After the filter's pass in filter use: the matte made again from the frame's colours (the
// input's own alpha kept when asked), cleaned, masked and despilled; the keyed count is the
// pixels it left transparent.
class KeyRefineStage : public FrameStage {
public:
    KeyRefineStage(const KeyMatch& key, const tarnwick_refine::RefineSettings& settings, RunMasks& masks)
        : key_(key), settings_(settings), masks_(masks) {}
    Place Where() const override { return Place::AfterPass; }
    StageNeeds Needs() const override;
    std::string Run(StageFrame& frame) override;

private:
    KeyMatch key_;
    const tarnwick_refine::RefineSettings& settings_;
    RunMasks& masks_;
};

// After the effect's pass: the matte it made cleaned, masked and despilled. The effect's own
// count of keyed pixels stands.
class EffectRefineStage : public FrameStage {
public:
    EffectRefineStage(WORD matchAlpha, const tarnwick_refine::RefineSettings& settings, RunMasks& masks)
        : matchAlpha_(matchAlpha), settings_(settings), masks_(masks) {}
    Place Where() const override { return Place::AfterPass; }
    StageNeeds Needs() const override;
    std::string Run(StageFrame& frame) override;

private:
    WORD matchAlpha_;
    const tarnwick_refine::RefineSettings& settings_;
    RunMasks& masks_;
};

// A refined composite on one frame's bitmaps, in place of the filter's pass: FG (its own alpha
// kept) keyed by the refinement, then laid over `source` (BG), which holds the result.
FrameOutcome RefinedCompositePass(const KeyMatch& key, const tarnwick_refine::RefineSettings& settings,
                                  RunMasks& masks, long long frame, Bitmap& source, const Bitmap& fg);

// The filter's work on a run's frames, as every front end runs it: the filter's pass, and with a
// refinement (`refine` and `masks` not null) in filter use its stage after the pass (added to
// the run's `output` stages), in compositor use a refined composite in place of the pass, which
// reads whole frames. What is given outlives the run.
BitmapWork FilterWork(const tarnhost::Plugin& plugin, const FilterBlock& block,
                      const tarnwick_refine::RefineSettings* refine, RunMasks* masks, bool composite,
                      OutputOptions* output);

}  // namespace tarnwick_engine
