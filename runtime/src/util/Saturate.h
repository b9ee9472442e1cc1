// Saturating conversions from double: NaN gives zero (a float NaN stays NaN), a value beyond
// the target's range its nearest end. Never an out-of-range conversion.
#pragma once

#include <cmath>
#include <limits>

namespace tarnhost {

// Towards zero, as a cast would for values in range.
inline int TruncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// To the nearest int, halves away from zero.
inline int RoundToInt(double v) { return TruncToInt(std::round(v)); }

// Finite values beyond float's range become its largest finite value of that sign.
inline float SaturateToFloat(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (v > kMax && std::isfinite(v)) return std::numeric_limits<float>::max();
    if (v < -kMax && std::isfinite(v)) return -std::numeric_limits<float>::max();
    return static_cast<float>(v);
}

}  // namespace tarnhost
