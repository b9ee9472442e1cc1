// Animation time as the host counts it: ticks. A frame lasts kTicksPerFrame ticks, so frame f
// starts at f * kTicksPerFrame. Scene files store times in ticks and record this constant.
#pragma once

#include "Interval.h"

namespace tarnhost {

inline constexpr TimeValue kTicksPerFrame = 160;

// The time at which frame `frame` starts; frames beyond the representable range saturate.
constexpr TimeValue FrameTime(long long frame) {
    const long long t = frame * kTicksPerFrame;
    if (t < TIME_NegInfinity) return TIME_NegInfinity;
    if (t > TIME_PosInfinity) return TIME_PosInfinity;
    return static_cast<TimeValue>(t);
}

}  // namespace tarnhost
