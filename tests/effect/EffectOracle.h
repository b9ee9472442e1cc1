// What the effect pass should do to one pixel, computed straight from the rules, independently
// of the plug-in's code: branches, wide integers and doubles, no masks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Bitmap.h"
#include "Color.h"

namespace tarnwick_test {

struct EffectParams {
    Color color{0, 0, 1};
    int red = 2, green = 2, blue = 2;
    int ignoreBg = 0;
    int alpha = 0;
    int invert = 0;
};

inline long long ClampTo255(long long v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Channel x 255, clamped to 0..255 (NaN counts as 0), truncated, on the 16-bit scale.
inline long long OracleKey16(float channel) {
    const double p = static_cast<double>(channel) * 255.0;
    if (std::isnan(p) || p < 0) return 0;
    if (p > 255) return 255 * 256;
    return static_cast<long long>(std::trunc(p)) * 256;
}

inline WORD OracleAlpha(const BMM_Color_64& p, const EffectParams& q) {
    const long long matchAlpha = q.invert != 0 ? 65535 : 0;
    const long long otherAlpha = 65535 - matchAlpha;
    if (q.ignoreBg != 0 && std::llabs(p.a - matchAlpha) <= ClampTo255(q.alpha)) return p.a;
    const bool match = std::llabs(p.r - OracleKey16(q.color.r)) < ClampTo255(q.red) * 256 &&
                       std::llabs(p.g - OracleKey16(q.color.g)) < ClampTo255(q.green) * 256 &&
                       std::llabs(p.b - OracleKey16(q.color.b)) < ClampTo255(q.blue) * 256;
    return static_cast<WORD>(match ? matchAlpha : otherAlpha);
}

}  // namespace tarnwick_test
