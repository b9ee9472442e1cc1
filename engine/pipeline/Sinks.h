// Where a run's frames go: image files written by each frame's worker, or a video file its
// encoder writes in order (video/VideoSink.h). The run hands every frame to its sink in order
// (Pipeline.h), so a sink that is one file sees its frames as they come in it; one that writes
// each frame's own files has written them already on the worker.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "outputs/FrameLog.h"
#include "outputs/ImageFiles.h"
#include "pipeline/FrameOutcome.h"
#include "pipeline/PipelineFrame.h"

namespace tarnwick_engine {

struct OutputOptions;
struct RunTotals;
struct Worker;

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Before any frame, with the number of workers the run will have: false with *error when
    // the sink cannot take the frames at all (an encoder that refuses the size).
    virtual bool Open(int workers, std::string* error) {
        (void)workers;
        (void)error;
        return true;
    }
    // On the frame's worker, once the pass and the stages are done: the result (straight alpha,
    // which the sink may change in place) as written, or made ready to be written in order into
    // frame.made.
    virtual FrameOutcome Take(PipelineFrame& frame, Bitmap& result, const ImageOrigin& origin, Worker& worker) = 0;
    // In order, on the run's own thread, for a frame whose work was done: what Take made is
    // written. Not called once the sink has ended (OneFile).
    virtual FrameOutcome Put(PipelineFrame& frame) { return frame.outcome; }
    // On the frame's worker, before its work: whether the frame is still wanted. A sink that
    // shows frames as they come may give up one that can no longer be shown (a newer frame is
    // on screen already); the frame is then not worked on, and counted as dropped. Files and
    // clips want every frame.
    virtual bool Wanted(const PipelineFrame& frame) {
        (void)frame;
        return true;
    }
    // In order, on the run's own thread, for a frame that was not given to Put, or that Put did
    // not write: failed, interrupted, dropped, or done after the run had stopped (frame.outcome
    // and frame.dropped say which), so that a sink that shows frames can say so in its place.
    virtual void Missed(const PipelineFrame& frame) { (void)frame; }
    // A sink that is one file ends at its first frame not done, and the frames after it are not in
    // it; the log's lines wait until Finish says whether the file was kept.
    virtual bool OneFile() const { return false; }
    // Copies of a frame it holds in flight (a picture per encoder), for the run's memory bound.
    virtual std::size_t CopiesHeld() const { return 0; }
    // The bytes of one frame, when the sink knows them before the run (a video's size); 0 else.
    virtual std::size_t FrameBytes() const { return 0; }
    // The memory the frames in flight may take: the workers that write images get the most; an
    // encoder holds frames of its own besides.
    virtual std::size_t MemoryBudget() const;
    // The options of the image files a frame's work may write itself, a band of rows at a time
    // as the pass goes (StreamedFrame.h), instead of giving the sink its whole result; null
    // when the sink must be given it.
    virtual const OutputOptions* RowOutputs() const { return nullptr; }
    // After the last frame: the file kept or given up (adding to totals), and the lines of the
    // frames it held made final.
    virtual void Finish(bool failedFrame, RunTotals& totals, std::vector<FrameRecord>& lines) {
        (void)failedFrame;
        (void)totals;
        (void)lines;
    }
};

// Each frame's result, matte and preview as image files (WriteFrameOutputs, FrameRun.h).
class ImageFilesSink : public FrameSink {
public:
    explicit ImageFilesSink(const OutputOptions& options) : options_(options) {}
    FrameOutcome Take(PipelineFrame& frame, Bitmap& result, const ImageOrigin& origin, Worker& worker) override;
    const OutputOptions* RowOutputs() const override;

private:
    const OutputOptions& options_;
};

// A sink that takes nothing: the frame's work wrote what it had to (a test's, a front end's own).
class NoSink : public FrameSink {
public:
    FrameOutcome Take(PipelineFrame& frame, Bitmap&, const ImageOrigin&, Worker&) override { return frame.outcome; }
};

}  // namespace tarnwick_engine
