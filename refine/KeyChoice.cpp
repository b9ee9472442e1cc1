#include "refine/KeyChoice.h"

#include <algorithm>
#include <cstddef>

namespace tarnwick_refine {

std::optional<std::array<int, 3>> AverageKey(const BMM_Color_64* pixels, int width, int height, int x, int y,
                                             int radius) {
    if (x < 0 || y < 0 || x >= width || y >= height || radius < 0) return std::nullopt;
    const int x0 = std::max(0, x - radius), x1 = std::min(width, x + radius + 1);
    const int y0 = std::max(0, y - radius), y1 = std::min(height, y + radius + 1);
    std::uint64_t sum[3] = {0, 0, 0};
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
            const BMM_Color_64& p = pixels[std::size_t(yy) * width + xx];
            sum[0] += p.r;
            sum[1] += p.g;
            sum[2] += p.b;
        }
    const std::uint64_t n = std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0);
    std::array<int, 3> rgb{};
    for (int c = 0; c < 3; ++c) rgb[c] = int(((sum[c] + n / 2) / n) >> 8);
    return rgb;
}

std::optional<std::array<int, 3>> EstimateBackingKey(const BMM_Color_64* pixels, int width, int height) {
    const std::size_t n = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    constexpr int kLead = 0x2000;
    auto leader = [&](const BMM_Color_64& p) {
        const int c[3] = {p.r, p.g, p.b};
        for (int s = 0; s < 3; ++s)
            if (c[s] - std::max(c[(s + 1) % 3], c[(s + 2) % 3]) >= kLead) return s;
        return -1;
    };
    std::uint64_t count[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i)
        if (const int s = leader(pixels[i]); s >= 0) ++count[s];
    const int screen = int(std::max_element(count, count + 3) - count);
    if (count[screen] == 0) return std::nullopt;
    std::uint64_t histogram[3][256] = {};
    for (std::size_t i = 0; i < n; ++i)
        if (leader(pixels[i]) == screen) {
            ++histogram[0][pixels[i].r >> 8];
            ++histogram[1][pixels[i].g >> 8];
            ++histogram[2][pixels[i].b >> 8];
        }
    std::array<int, 3> key{};
    for (int c = 0; c < 3; ++c) {
        std::uint64_t seen = 0;
        int v = 0;
        while (v < 255 && (seen += histogram[c][v]) * 2 < count[screen]) ++v;
        key[c] = v;
    }
    return key;
}

}  // namespace tarnwick_refine
