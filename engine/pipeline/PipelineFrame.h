// One frame on its way through a run's pipeline (Pipeline.h): which frame it is, what its
// sources read for it, what its sink made of it, and how its work ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "outputs/ImageFiles.h"
#include "pipeline/FrameOutcome.h"

namespace tarnwick_engine {

struct FrameFiles;

// What a source read for a frame in order, ahead of its worker (a decoded video frame); given
// back when destroyed.
struct SourceHold {
    virtual ~SourceHold() = default;
};

// What a sink made of a frame on its worker, to be written in order (a video encoder's
// pictures); given back when destroyed.
struct SinkHold {
    virtual ~SinkHold() = default;
};

struct PipelineFrame {
    std::size_t seq = 0;                // the frame's place in the run, from 0
    std::size_t index = 0;              // the frame in the run's sources (its place in a list)
    const FrameFiles* files = nullptr;  // its number and the names it reads and writes
    std::vector<std::unique_ptr<SourceHold>> fetched;  // per input
    // Per input, once loaded on the worker: the frame's own image, or one shared by every frame
    // (a still); `images[k]` points at whichever it is.
    std::vector<std::optional<LoadedImage>> own;
    std::vector<const LoadedImage*> images;
    std::unique_ptr<SinkHold> made;
    FrameOutcome outcome;
    double seconds = 0;  // the worker's time on it
    bool holdsPlace = false;  // among the frames in flight until the sink has written it
    bool dropped = false;     // the sink no longer wanted it (FrameSink::Wanted): not worked on

    // Gives back every input's memory (decoded frames, bitmaps) while keeping the outcome.
    void ReleaseInputs() {
        fetched.clear();
        images.clear();
        own.clear();
    }
};

}  // namespace tarnwick_engine
