// The one pipeline every run goes through, whatever it reads and writes: sources (Sources.h) →
// workers (the plug-in's pass, then the stages after it: FrameWork.h) → the sink (Sinks.h),
// given its frames in order (OrderedSink.h), with one memory bound (MemoryBound.h), one
// interrupt path, one log line per frame, one set of totals for the summary and one list of
// failed frames. Images and video differ only in their sources and sink.
//
// A reading thread hands the frames out in order (reading ahead what must be read in order, such
// as a video's frames), the workers each work on a frame of their own (each with its own plug-in
// instance, window and memory pool), and the calling thread gives the frames to the sink in
// order, logs them and adds them up. Once interrupted no frame is handed out, the frames handed
// out end as interrupted, and each has its line in the log.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "pipeline/FrameFeed.h"
#include "pipeline/FrameRun.h"
#include "pipeline/PipelineFrame.h"
#include "pipeline/Sinks.h"
#include "pipeline/Sources.h"

namespace tarnwick_engine {

// A frame's work on its worker: its inputs loaded, the pass and stages run and the result given
// to the sink (FrameWork.h makes the usual one).
using PipelineWork = std::function<FrameOutcome(PipelineFrame&, Worker&)>;

struct PipelineSettings {
    int jobs = 1;
    // Where the run's progress and its frames' failures go (null: the failures on stderr).
    ProgressReport* progress = nullptr;
    // Whether the frames' keyed pixels are counted for the totals (Worker::countKeyed).
    bool countKeyed = true;
    // Set from outside to stop the run (a viewer's playback, whose settings or view changed): no
    // frame is handed out any more and the frames in flight end interrupted, their passes asked
    // to stop, as on an interrupt. Null: only an interrupt stops it.
    const std::atomic<bool>* stop = nullptr;
};

// Runs `frames` (in this order) from `inputs` (one source per input of each frame's files)
// into `sink`.
RunTotals RunPipeline(const std::vector<FrameFiles>& frames, const std::vector<InputSource*>& inputs,
                      FrameSink& sink, const PipelineSettings& settings, const PipelineWork& work);

// Runs the frames `feed` hands out, as they come, until it hands out no more or the run is
// stopped. The totals' unfinished frames are left to the caller, who knows what was wanted.
RunTotals RunPipeline(FrameFeed& feed, const std::vector<InputSource*>& inputs, FrameSink& sink,
                      const PipelineSettings& settings, const PipelineWork& work);

}  // namespace tarnwick_engine
