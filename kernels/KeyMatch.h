// The key-colour match both passes share. A pixel matches when, on each of red, green and
// blue, |pixel - key| is strictly below that channel's threshold, everything widened to
// signed 32-bit first: a threshold of 0 or below never matches, one above 65535 always does.
// Branch-free so the row loops around it vectorise.
#pragma once

#include <cstdint>

#include "host/Bitmap.h"

struct KeyMatch {
    std::int32_t keyR, keyG, keyB;  // 16-bit channel scale
    std::int32_t thrR, thrG, thrB;  // 16-bit channel scale, compared signed
};

inline std::int32_t AbsDiff(std::int32_t a, std::int32_t b) {
    const std::int32_t d = a - b;  // within +-65535
    return d < 0 ? -d : d;
}

// 1 when the pixel matches the key, else 0.
inline std::int32_t MatchesKey(const BMM_Color_64& p, const KeyMatch& k) {
    return static_cast<std::int32_t>(AbsDiff(p.r, k.keyR) < k.thrR) &
           static_cast<std::int32_t>(AbsDiff(p.g, k.keyG) < k.thrG) &
           static_cast<std::int32_t>(AbsDiff(p.b, k.keyB) < k.thrB);
}
