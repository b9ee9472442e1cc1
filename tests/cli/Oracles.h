// What tarnwick's outputs must hold, worked out independently of the tool and the plug-in.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tarnwick_cli_test {

using Rgb = std::array<int, 3>;

// The filter's key and thresholds on the 16-bit scale.
struct FilterKey {
    std::int64_t key[3];
    std::int64_t thr[3];

    // What the Control dialog's OK stores for key bytes and thresholds on the 0..255 scale.
    static FilterKey FromDialog(Rgb k, Rgb t) {
        FilterKey f{};
        for (int i = 0; i < 3; ++i) {
            f.key[i] = (std::int64_t(k[i]) << 8) | 0xFF;
            f.thr[i] = (std::int64_t(t[i]) << 8) | 0xFF;
        }
        return f;
    }
    // The filter's own defaults: pure red, thresholds 512.
    static FilterKey Defaults() { return FilterKey{{0xFF00, 0, 0}, {512, 512, 512}}; }

    bool Matches(std::uint16_t r, std::uint16_t g, std::uint16_t b) const {
        const std::int64_t p[3] = {r, g, b};
        for (int i = 0; i < 3; ++i)
            if (std::llabs(p[i] - key[i]) >= thr[i]) return false;
        return true;
    }
};

// The effect's pass: key bytes from the colour (truncated), thresholds and alpha tolerance.
struct EffectKey {
    std::int64_t key[3];
    std::int64_t thr[3];
    bool ignoreBg = false;
    std::int64_t alpha = 0;
    bool invert = false;

    static EffectKey From(std::array<float, 3> colour, Rgb t) {
        EffectKey e{};
        for (int i = 0; i < 3; ++i) {
            const int v = static_cast<int>(static_cast<double>(colour[i]) * 255.0);
            e.key[i] = std::int64_t(v & 0xFF) << 8;
            e.thr[i] = std::int64_t(std::clamp(t[i], 0, 255)) << 8;
        }
        return e;
    }

    // The new alpha of a pixel.
    std::uint16_t Alpha(std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a) const {
        const std::int64_t match = invert ? 0xFFFF : 0, other = invert ? 0 : 0xFFFF;
        if (ignoreBg && std::llabs(std::int64_t(a) - match) <= alpha) return a;
        const std::int64_t p[3] = {r, g, b};
        for (int i = 0; i < 3; ++i)
            if (std::llabs(p[i] - key[i]) >= thr[i]) return static_cast<std::uint16_t>(other);
        return static_cast<std::uint16_t>(match);
    }
};

}  // namespace tarnwick_cli_test
