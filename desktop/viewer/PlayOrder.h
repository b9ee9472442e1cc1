// The order playback shows a sequence's frames in: frame time `step` after the start (step 0
// is the frame playing starts from) shows which frame, played once, looped or back and forth.
// Plain arithmetic, so that the clock (Player.h) and the frames wanted ahead of it
// (PlayheadFeed.h) agree on it from any thread.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tarnwick_desktop {

enum class PlayMode { Once, Loop, PingPong };

struct PlayOrder {
    PlayMode mode = PlayMode::Loop;
    int count = 1;  // frames [0, count)
    int from = 0;   // the frame at step 0

    // Whether step `step` is past the end (only Once has one).
    bool Ended(std::int64_t step) const { return mode == PlayMode::Once && step + from >= count; }
    // The frame shown at `step` (the last one, once ended).
    int At(std::int64_t step) const {
        const std::int64_t position = step + from;
        if (count <= 1) return 0;
        switch (mode) {
        case PlayMode::Once:
            return static_cast<int>(std::min<std::int64_t>(position, count - 1));
        case PlayMode::Loop:
            return static_cast<int>(position % count);
        case PlayMode::PingPong: {
            const std::int64_t period = 2 * (count - 1);
            const std::int64_t p = position % period;
            return static_cast<int>(p < count ? p : period - p);
        }
        }
        return 0;
    }
};

}  // namespace tarnwick_desktop
