// The matte refinement as the viewer runs it after the plug-in's pass, the same stage tarnwick
// key and tarnwick effect run: the filter's matte made again from the colours (refine/), the
// effect's refined as it made it (engine/refinement/). The pixels in view alone, keyed first,
// get the stages of one pixel each and the masks sampled at the view's pixels; cleanup, which
// looks at neighbours, comes with the whole frame that follows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "refine/RefineStage.h"
#include "viewer/DisplayArea.h"
#include "viewer/KeyWorker.h"

namespace tarnwick_desktop {

// The stages the pixels in view alone can take: all but despeckle, shrink, grow and feather.
tarnwick_refine::RefineSettings PerPixelStages(const tarnwick_refine::RefineSettings& s);

// The input's own alpha, kept before the pass overwrites it (empty unless keep-alpha asks).
std::vector<WORD> AlphaToKeep(const tarnwick_refine::RefineSettings& s, const Bitmap& bitmap);

// The refinement `refine` after the pass on `bitmap`, which the pass keyed with `k`: for the
// filter, `ownAlpha` (AlphaToKeep's) put back first; for the effect, despill, cleanup and masks
// of its matte (`k` without a block stands for the effect). `masks` are of the bitmap's size (or empty).
void RefineAfterPass(const KeySettings& k, const tarnwick_refine::RefineSettings& refine, Bitmap& bitmap,
                     const std::vector<WORD>& ownAlpha, const tarnwick_refine::FrameMasks& masks);

// RefineAfterPass with the stages of one pixel each (PerPixelStages) on the pixels in view, in
// bands of rows on several threads for the filter (each row is refined by itself); the effect's
// screen, the difference key's backing and despill's even hues are read from all of them, so
// those run in one piece.
void RefineViewPixels(const KeySettings& k, const tarnwick_refine::RefineSettings& perPixel, Bitmap& bitmap,
                      const std::vector<WORD>& ownAlpha, const tarnwick_refine::FrameMasks& masks);

// Whole-frame masks sampled at the pixels the view shows (SampleFrame's pixels).
tarnwick_refine::FrameMasks SampleMasks(const tarnwick_refine::FrameMasks& frame, int frameWidth,
                                        const DisplaySampling& view);

// The garbage and holdout masks of the frame keyed, read as tarnwick reads them and kept while
// the masks, the frame's size (and, for a mask sequence, its number) stay the same.
class ViewMasks {
public:
    // Null with *error (naming the option and the mask file) when a mask cannot be used.
    std::shared_ptr<const tarnwick_refine::FrameMasks> Get(const tarnwick_refine::RefineSettings& s, int width,
                                                           int height, long long frame, std::string* error);

private:
    struct For {
        std::optional<tarnwick_refine::MaskSource> garbage, holdout;
        int width = 0, height = 0;
        long long frame = 0;
        bool operator==(const For&) const = default;
    };
    std::optional<For> for_;
    std::shared_ptr<const tarnwick_refine::FrameMasks> masks_;
    std::string error_;
};

}  // namespace tarnwick_desktop
