// The one bound on a run's memory: how many frames may be in flight at once (read or decoded,
// keyed, waiting for their sink), from the bytes each holds rather than from a count alone.
#pragma once

#include <cstddef>

namespace tarnwick_engine {

// The frames in flight for `workers` when each holds `bytesPerFrame` and all of them together
// may take `budget`: enough that no worker waits for the reading or the writing (two more than
// the workers), fewer when the budget says so, and never fewer than three (one being read, one
// keyed, one written), however large a frame.
std::size_t FramesInFlight(std::size_t bytesPerFrame, std::size_t budget, int workers);

// Workers that write image files encode them too, the slow part: their frames may take a
// quarter of the machine's memory, and at least 768 MiB.
std::size_t ImageWritersBudget();

// A video encoder holds about three frames of its own on its own threads, and the workers' part
// is a small share of the time: 256 MiB of frames keeps the encoders fed.
inline constexpr std::size_t kEncoderBudget = std::size_t(256) << 20;

}  // namespace tarnwick_engine
