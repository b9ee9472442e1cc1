// A keyed frame's work on its worker, the same for every source and sink: each input loaded
// (the last is the one the pass keys in place: IN, or BG of a composite, over which FG is laid),
// the pass between the stages (FrameStage.h), then the result given to the sink.
#pragma once

#include <functional>
#include <vector>

#include "Bitmap.h"
#include "pipeline/FrameStage.h"
#include "pipeline/Pipeline.h"

namespace tarnwick_engine {

// The plug-in's pass on one frame's bitmaps: `source` is keyed in place (for a composite it is
// BG, and `foreground` FG); `frame` is the frame's number.
using BitmapWork = std::function<FrameOutcome(long long frame, Bitmap& source, const Bitmap* foreground, Worker&)>;

// The work of a frame read from `inputs` and given to `sink`, with `pass` between `stages`.
PipelineWork KeyedFrameWork(const std::vector<InputSource*>& inputs, FrameSink& sink, const FrameStages& stages,
                            BitmapWork pass);

// "FG a.png is 640 x 480 but BG b.png is 320 x 240; the two must be the same size".
std::string SizeMismatch(const std::string& fgPath, const Bitmap& fg, const std::string& bgPath, const Bitmap& bg);
std::string SizeMismatch(const std::string& fgPath, int fgWidth, int fgHeight, const std::string& bgPath, int bgWidth,
                         int bgHeight);

// The depth of a composite's result: the deeper of its two inputs'.
Depth DeeperDepth(Depth a, Depth b);

}  // namespace tarnwick_engine
