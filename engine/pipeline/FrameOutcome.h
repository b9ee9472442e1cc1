// How one frame's work ended, with the pixel counts the run's summary adds up.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tarnwick_engine {

struct FrameOutcome {
    enum Kind { Done, Failed, Interrupted } kind = Done;
    std::string error;
    std::uint64_t pixels = 0;
    std::uint64_t keyed = 0;

    static FrameOutcome Fail(std::string message) { return {Failed, std::move(message), 0, 0}; }
    static FrameOutcome Stopped() { return {Interrupted, {}, 0, 0}; }
};

}  // namespace tarnwick_engine
