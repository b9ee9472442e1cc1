// What a keyed or composited image must look like, computed pixel by pixel with plain 64-bit
// arithmetic, independently of the module.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Bitmap.h"
#include "ConfigBlocks.h"

namespace tarnwick_test {

inline bool Matches(const BMM_Color_64& p, const Config& c) {
    auto within = [](std::int64_t v, std::int64_t key, std::int64_t thr) {
        return std::llabs(v - key) < thr;
    };
    return within(p.r, c.keyR, c.thrR) && within(p.g, c.keyG, c.thrG) &&
           within(p.b, c.keyB, c.thrB);
}

inline std::vector<BMM_Color_64> Keyed(std::vector<BMM_Color_64> pixels, const Config& c) {
    for (auto& p : pixels) p.a = Matches(p, c) ? 0 : 0xFFFF;
    return pixels;
}

inline std::vector<BMM_Color_64> Composited(std::vector<BMM_Color_64> source,
                                            const std::vector<BMM_Color_64>& foreground,
                                            const Config& c) {
    for (std::size_t i = 0; i < source.size(); ++i)
        if (!Matches(foreground[i], c)) source[i] = foreground[i];
    return source;
}

}  // namespace tarnwick_test
