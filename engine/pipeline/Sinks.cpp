#include "pipeline/Sinks.h"

#include <algorithm>

#include "pipeline/FrameRun.h"
#include "pipeline/MemoryBound.h"
#include "pipeline/StreamedFrame.h"

namespace tarnwick_engine {

std::size_t FrameSink::MemoryBudget() const { return ImageWritersBudget(); }

FrameOutcome ImageFilesSink::Take(PipelineFrame& frame, Bitmap& result, const ImageOrigin& origin, Worker& worker) {
    std::string error;
    if (!WriteFrameOutputs(result, origin, *frame.files, options_, &error, worker.pool))
        return FrameOutcome::Fail(error);
    return frame.outcome;
}

const OutputOptions* ImageFilesSink::RowOutputs() const { return RunStreams(options_) ? &options_ : nullptr; }

}  // namespace tarnwick_engine
