// The per-row work of the effect pass and the derivation of its 16-bit key, on plain numbers
// so that both can be benchmarked and tested on their own.
#pragma once

#include <cstdint>

#include "host/Bitmap.h"
#include "kernels/KeyKernels.h"
#include "kernels/KeyMatch.h"

// A colour channel (nominally 0..1) on the 16-bit scale with a zero low byte: channel x 255,
// truncated toward zero, shifted left by 8. Channels outside 0..1 clamp (NaN counts as 0), so
// 1.5 gives 0xFF00 and -0.5 gives 0.
inline WORD KeyChannel16(float channel) {
    double p = static_cast<double>(channel) * 255.0;
    if (!(p >= 0.0)) p = 0.0;
    if (p > 255.0) p = 255.0;
    return static_cast<WORD>(static_cast<int>(p) << 8);
}

// Thresholds and the alpha tolerance on the 0..255 scale.
inline std::int32_t Clamp255(std::int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// One row of the effect pass. Pixels matching the key get matchAlpha (0 or 0xFFFF), all others
// its complement; with ignoreBg (0 or 1), pixels whose alpha lies within alphaTolerance of
// matchAlpha (unscaled, on 16-bit alpha, inclusive) keep their alpha. Red, green and blue never
// change.
inline void KeyEffectRow(BMM_Color_64* row, int width, const KeyMatch& key, WORD matchAlpha,
                         std::int32_t ignoreBg, std::int32_t alphaTolerance) {
    AlphaRule rule{key, matchAlpha, kKeepNoneLo, kKeepNoneHi};
    if (ignoreBg != 0 && alphaTolerance >= 0) {
        // |a - matchAlpha| <= tolerance: the alphas from matchAlpha - tolerance to
        // matchAlpha + tolerance, within 0..0xFFFF.
        const std::int64_t lo = std::int64_t{matchAlpha} - alphaTolerance;
        const std::int64_t hi = std::int64_t{matchAlpha} + alphaTolerance;
        rule.keepLo = static_cast<std::int32_t>(lo < 0 ? 0 : lo);
        rule.keepHi = static_cast<std::int32_t>(hi > 0xFFFF ? 0xFFFF : hi);
    }
    RekeyAlphaRow(row, width, rule);
}
