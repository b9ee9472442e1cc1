#include "refine/HueAllowance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tarnwick_refine {
namespace {

constexpr int kWindow = 4;             // the neighbourhood's reach: 9 x 9
constexpr int kFrom = 2, kFull = 6;    // pixels inside the opaque part: none kept, all kept
constexpr std::uint32_t kEvenTenths = 7, kKeptTenths = 9;
// Opaque enough to have an inside: 95 % (a garment in the screen's hue reads a little short of
// opaque where the backing behind its edge is bright).
constexpr std::uint16_t kOpaque = 62259;

// The screen channel's excess over the rule's limit.
std::uint32_t ExcessOf(const BMM_Color_64& p, const DespillRule& rule) {
    const int s = rule.screen, o1 = (s + 1) % 3, o2 = (s + 2) % 3;
    if (rule.basis.turned) {
        const double in[3] = {double(p.r), double(p.g), double(p.b)};
        double v[3];
        IntoBasis(rule.basis, in, v);
        const double limit = rule.toLarger ? std::max(v[o1], v[o2]) : (v[o1] + v[o2]) / 2;
        return static_cast<std::uint32_t>(std::lround(std::clamp(v[s] - limit, 0.0, 65535.0)));
    }
    const std::uint32_t c[3] = {p.r, p.g, p.b};
    const std::uint32_t limit = rule.toLarger ? std::max(c[o1], c[o2]) : (c[o1] + c[o2] + 1) / 2;
    return c[s] > limit ? c[s] - limit : 0;
}

// Each pixel's chessboard distance to the nearest pixel below kOpaque, held at kFull (pixels
// beyond the frame's edge do not count): two passes over the frame.
std::vector<std::uint8_t> DepthInside(const std::uint16_t* matte, int width, int height) {
    std::vector<std::uint8_t> d(std::size_t(width) * height);
    auto at = [&](int x, int y) -> std::uint8_t& { return d[std::size_t(y) * width + x]; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (matte[std::size_t(y) * width + x] < kOpaque) {
                at(x, y) = 0;
                continue;
            }
            int v = kFull;
            if (x > 0) v = std::min(v, at(x - 1, y) + 1);
            if (y > 0) {
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < width) v = std::min(v, at(x + dx, y - 1) + 1);
            }
            at(x, y) = std::uint8_t(v);
        }
    for (int y = height - 1; y >= 0; --y)
        for (int x = width - 1; x >= 0; --x) {
            int v = at(x, y);
            if (x + 1 < width) v = std::min(v, at(x + 1, y) + 1);
            if (y + 1 < height) {
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < width) v = std::min(v, at(x + dx, y + 1) + 1);
            }
            at(x, y) = std::uint8_t(v);
        }
    return d;
}

// The least and the most of a row over the window of kWindow either side, cut at its ends.
void RowMinMax(const std::uint32_t* in, int n, std::uint32_t* lo, std::uint32_t* hi) {
    for (int i = 0; i < n; ++i) {
        const int a = std::max(0, i - kWindow), b = std::min(n - 1, i + kWindow);
        std::uint32_t l = in[a], h = in[a];
        for (int k = a + 1; k <= b; ++k) l = std::min(l, in[k]), h = std::max(h, in[k]);
        lo[i] = l, hi[i] = h;
    }
}

}  // namespace

std::vector<std::uint16_t> HueAllowance(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height,
                                        const DespillRule& rule) {
    const std::size_t n = std::size_t(width) * height;
    std::vector<std::uint16_t> keep(n, 0);
    const std::vector<std::uint8_t> depth = DepthInside(matte, width, height);
    if (std::none_of(depth.begin(), depth.end(), [](std::uint8_t d) { return d > kFrom; })) return keep;
    std::vector<std::uint32_t> excess(n);
    for (std::size_t i = 0; i < n; ++i) excess[i] = ExcessOf(pixels[i], rule);
    // The window's least and most: along rows, then down the columns of those, a row at a time.
    std::vector<std::uint32_t> rowLo(n), rowHi(n), lo(width), hi(width);
    for (int y = 0; y < height; ++y) {
        const std::size_t r = std::size_t(y) * width;
        RowMinMax(&excess[r], width, &rowLo[r], &rowHi[r]);
    }
    for (int y = 0; y < height; ++y) {
        const int a = std::max(0, y - kWindow), b = std::min(height - 1, y + kWindow);
        std::copy_n(&rowLo[std::size_t(a) * width], width, lo.begin());
        std::copy_n(&rowHi[std::size_t(a) * width], width, hi.begin());
        for (int k = a + 1; k <= b; ++k)
            for (int x = 0; x < width; ++x) {
                lo[x] = std::min(lo[x], rowLo[std::size_t(k) * width + x]);
                hi[x] = std::max(hi[x], rowHi[std::size_t(k) * width + x]);
            }
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            if (depth[i] <= kFrom || lo[x] * 10 < hi[x] * kEvenTenths) continue;
            const std::uint64_t weight = std::uint64_t(depth[i] - kFrom);  // of kFull - kFrom
            keep[i] = static_cast<std::uint16_t>(std::min<std::uint64_t>(
                0xFFFF, lo[x] * kKeptTenths * weight / (10 * std::uint64_t(kFull - kFrom))));
        }
    }
    return keep;
}

}  // namespace tarnwick_refine
