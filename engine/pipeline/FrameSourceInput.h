// Frames that come from a FrameSource (frames/FrameSource.h: the viewer's frames of a sequence
// or of a clip, by index) as a run's input: the run's frame of index k (PipelineFrame::index) is
// the source's frame k. A source that reads cheaply only in order (a clip's decoder) is read
// ahead in order on the run's reading thread; any other is read on each frame's worker, into its
// kept memory.
#pragma once

#include "frames/FrameSource.h"
#include "pipeline/Sources.h"

namespace tarnwick_engine {

class FrameSourceInput : public InputSource {
public:
    FrameSourceInput(FrameSource& frames, ReadOptions reading) : frames_(frames), reading_(reading) {}
    bool ReadsAhead() const override { return frames_.Sequential(); }
    std::string Fetch(PipelineFrame& frame, std::size_t k) override;
    std::string Load(PipelineFrame& frame, std::size_t k, bool keyed, Worker& worker) override;
    std::size_t FrameBytes() const override { return 0; }

private:
    FrameSource& frames_;
    ReadOptions reading_;
};

}  // namespace tarnwick_engine
