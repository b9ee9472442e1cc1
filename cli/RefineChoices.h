// The refinement options of key, composite and effect made into the stage's settings, and the
// garbage and holdout masks each frame uses.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Commands.h"
#include "notation/Notation.h"
#include "refine/RefineStage.h"

namespace tarnwick_cli {

struct RefineChoice {
    tarnwick_refine::RefineSettings settings;
    int exitCode = kExitOk;  // of a failure: kExitUsage for an option, kExitFailed for a file
    std::string error;
};

// --refine's defaults, then --refine-file FILE over them, then each option given. `keyRule`:
// softness and the light range may be given (the filter's rule; the effect keeps its own).
RefineChoice ChooseRefinement(const RefineOptions& options, bool keyRule);

// Writes --save-refine's file (exit code and *error on failure).
int SaveRefinement(const RefineOptions& options, const tarnwick_refine::RefineSettings& s, bool overwrite,
                   std::string* error);

// The masks of frame `frame` of width x height: rectangles made, files read (their alpha, or
// their luminance when they have none), a frame pattern's file for that frame. False with *error
// naming the mask file and what is wrong.
bool LoadFrameMasks(const tarnwick_refine::RefineSettings& s, int width, int height, long long frame,
                    tarnwick_refine::FrameMasks* masks, std::string* error);

// The garbage and holdout masks of a run. Rectangles and still mask files are made or read once,
// for the first frame's size, and a frame of another size fails alone; a mask sequence is read
// frame by frame.
class RunMasks {
public:
    explicit RunMasks(const tarnwick_refine::RefineSettings& s);
    // The masks of one frame; null with *error.
    std::shared_ptr<const tarnwick_refine::FrameMasks> Get(int width, int height, long long frame,
                                                           std::string* error);

private:
    const tarnwick_refine::RefineSettings& settings_;
    bool perFrame_ = false;  // a mask is a frame pattern
    std::mutex mutex_;
    bool tried_ = false;
    int width_ = 0, height_ = 0;
    std::shared_ptr<const tarnwick_refine::FrameMasks> masks_;
    std::string error_;
};

// The stage on a matte the effect's pass made, in the pixels' alpha: despill, cleanup and masks.
// The screen for despill is the dominant channel of the pixels the pass keyed (those whose alpha
// is `matchAlpha`), since the effect's key may be animated.
void RefineEffectMatte(BMM_Color_64* pixels, int width, int height, WORD matchAlpha,
                       const tarnwick_refine::RefineSettings& s, const tarnwick_refine::FrameMasks& masks);

}  // namespace tarnwick_cli
