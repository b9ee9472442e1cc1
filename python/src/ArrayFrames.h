// A script's arrays as a run's source and sink (pipeline/Sources.h, pipeline/Sinks.h): the
// frame's input is converted into a bitmap, or, when it already holds the plug-in's own pixels,
// used where it lies; the result goes into the output array, unless the pass worked on its
// memory in place.
#pragma once

#include "ArrayPixels.h"
#include "pipeline/Sinks.h"
#include "pipeline/Sources.h"

namespace tarnwick_python {

// One array, the input of every frame of the run. The input the pass keys is made in `out`'s
// memory when `out` has the plug-in's layout (the pass then writes the result where it lies);
// an input only read (a composite's FG) is used in place when it has that layout itself.
class ArrayInput : public tarnwick_engine::InputSource {
public:
    ArrayInput(const ArrayView& in, const ArrayView& out) : in_(in), out_(out) {}
    std::string Load(tarnwick_engine::PipelineFrame& frame, std::size_t k, bool keyed,
                     tarnwick_engine::Worker& worker) override;
    std::size_t FrameBytes() const override { return std::size_t(in_.width) * in_.height * 8; }

private:
    ArrayView in_;
    ArrayView out_;
};

// The output array. `colourFrom` is the input whose own samples the result keeps (key and
// effect change only the alpha: a float input keeps its values), or null when every sample is
// the result's (a composite, a despilled key).
class ArraySink : public tarnwick_engine::FrameSink {
public:
    ArraySink(const ArrayView& out, const ArrayView* colourFrom) : out_(out), colourFrom_(colourFrom) {}
    tarnwick_engine::FrameOutcome Take(tarnwick_engine::PipelineFrame& frame, Bitmap& result,
                                       const tarnwick_engine::ImageOrigin& origin,
                                       tarnwick_engine::Worker& worker) override;
    std::size_t FrameBytes() const override { return std::size_t(out_.width) * out_.height * 8; }

private:
    ArrayView out_;
    const ArrayView* colourFrom_;
};

}  // namespace tarnwick_python
