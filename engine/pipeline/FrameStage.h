// Stages of a frame's work around the plug-in's pass, the same in image and video runs: each
// runs on the frame's worker thread, before the pass on the source or after it on the result,
// and before any output of the frame is made.
//
// Adding a stage:
//  1. Derive from FrameStage. Place() says where it runs: BeforePass sees the source as read;
//     AfterPass sees the result and the pass's outcome (whose keyed count a stage that remakes
//     the matte updates), and, when Needs().source is set, the source as it was before the pass
//     (the pass keys its source in place, so the run keeps a copy only when a stage asks for
//     one), or with Needs().sourceAlpha its alpha alone (the matte refinement keeping the
//     input's own alpha: engine/refinement/RefineStages.h).
//  2. Needs().area says what of the frame the stage reads around a row: the row alone, rows with
//     a margin above and below, or the whole frame. A frame with any stage is held whole, so
//     every need is met; only frames without stages stream through the pass (StreamedFrame.h).
//  3. Build it where the run is prepared, from the key settings and its own options, and append
//     it to the run's stages (OutputOptions::stages). The stage is shared by every worker: Run()
//     is called for many frames at once, so keep per-frame state on the stack.
// Run() answers an error that fails this frame alone ("" when it went well). With no stages a
// frame's work is exactly the pass: outputs stay bit-identical.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "pipeline/FrameOutcome.h"

namespace tarnwick_engine {

struct StageNeeds {
    enum class Area { SingleRows, RowsWithMargin, WholeFrame } area = Area::SingleRows;
    int margin = 0;       // rows above and below, for RowsWithMargin
    bool source = false;  // an after-pass stage reads the source as it was before the pass
    bool sourceAlpha = false;  // or only its alpha (the input's own, which the pass replaces)
};

struct StageFrame {
    long long frame = 0;
    Bitmap& image;                        // the source before the pass, the result after it; changed in place
    const Bitmap* source = nullptr;       // after the pass, with Needs().source: the source before it
    const Bitmap* foreground = nullptr;   // a composite's FG
    // After the pass, with Needs().sourceAlpha: the source's alpha before it, a value a pixel.
    const std::vector<WORD>* sourceAlpha = nullptr;
    // After the pass: how it ended, whose counts a stage that remakes the matte brings up to date
    // (the keyed pixels the summary gives).
    FrameOutcome* outcome = nullptr;
};

class FrameStage {
public:
    enum class Place { BeforePass, AfterPass };
    virtual ~FrameStage() = default;
    virtual Place Where() const = 0;
    virtual StageNeeds Needs() const = 0;
    virtual std::string Run(StageFrame& frame) = 0;
};

using FrameStages = std::vector<std::shared_ptr<FrameStage>>;

// Runs `pass` (which keys `source` in place) between the stages: those placed before it on the
// source, then those placed after it on the result, in the order given. The first error fails
// the frame with it; an interrupted or failed pass ends the frame there.
FrameOutcome RunPassWithStages(const FrameStages& stages, long long frame, Bitmap& source, const Bitmap* foreground,
                               const std::function<FrameOutcome()>& pass);

}  // namespace tarnwick_engine
