// The hand-over between a run's reading thread, its workers and its sink: frames are handed out
// in order, worked on in any order, and given to the sink in order again. At most `limit` frames
// hold memory at once (MemoryBound.h): a frame holds its place from being read until its pixels
// are gone, on its worker for image files or once written for an encoder.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "pipeline/PipelineFrame.h"

namespace tarnwick_engine {

class OrderedFrames {
public:
    explicit OrderedFrames(std::size_t limit) : limit_(limit) {}

    // The reading thread: waits for room for one more frame; false once the run stops.
    bool WaitForRoom();
    void ToWorkers(std::unique_ptr<PipelineFrame> frame);
    // The room waited for is not used after all (there was no frame to hand out).
    void GiveBack();
    // A frame done with (by a worker, or by the reading thread when it could not be read).
    // `holdsMemory` false gives its place back at once.
    void Finished(std::unique_ptr<PipelineFrame> frame, bool holdsMemory);
    void ReadingDone();
    // A worker's next frame; null once there will be none.
    std::unique_ptr<PipelineFrame> NextWork();
    // The sink's next frame in order; null when every frame handed out has been given.
    std::unique_ptr<PipelineFrame> NextInOrder();
    // A frame that held its place until written has been.
    void Written(const PipelineFrame& frame);
    // No more frames are handed out; those handed out still come to the sink.
    void Stop();
    bool Stopping();

private:
    std::size_t limit_;
    std::mutex m_;
    std::condition_variable cv_;
    std::size_t inFlight_ = 0;
    std::size_t dispatched_ = 0;
    std::size_t next_ = 0;
    bool readingDone_ = false;
    bool stop_ = false;
    std::deque<std::unique_ptr<PipelineFrame>> work_;
    std::map<std::size_t, std::unique_ptr<PipelineFrame>> finished_;
};

}  // namespace tarnwick_engine
