#include "refine/Feather.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tarnwick_refine {
namespace {

// Three passes of a box of width w have variance (w^2 - 1) / 4.
int BoxRadiusFor(int radius) {
    const double sigma = radius / 2.0;
    const double w = std::sqrt(4.0 * sigma * sigma + 1.0);
    return std::max(1, int(std::lround((w - 1.0) / 2.0)));
}

// One box pass along a line of n samples `stride` apart, from `in` to `out`.
void BoxLine(const std::uint16_t* in, std::uint16_t* out, int n, std::ptrdiff_t stride, int r) {
    const std::uint32_t width = 2u * std::uint32_t(r) + 1u;
    auto at = [&](int i) { return std::uint32_t(in[std::ptrdiff_t(std::clamp(i, 0, n - 1)) * stride]); };
    std::uint32_t sum = 0;
    for (int i = -r; i <= r; ++i) sum += at(i);
    for (int x = 0; x < n; ++x) {
        out[std::ptrdiff_t(x) * stride] = static_cast<std::uint16_t>((sum + width / 2) / width);
        sum += at(x + r + 1);
        sum -= at(x - r);
    }
}

// One box pass down the columns, a row at a time: a running sum per column.
void BoxColumns(const std::uint16_t* in, std::uint16_t* out, int width, int height, int r) {
    const std::uint32_t size = 2u * std::uint32_t(r) + 1u;
    const std::size_t w = std::size_t(width);
    auto row = [&](int y) { return in + std::size_t(std::clamp(y, 0, height - 1)) * w; };
    std::vector<std::uint32_t> sum(w, 0);
    for (int i = -r; i <= r; ++i) {
        const std::uint16_t* p = row(i);
        for (std::size_t x = 0; x < w; ++x) sum[x] += p[x];
    }
    for (int y = 0; y < height; ++y) {
        std::uint16_t* o = out + std::size_t(y) * w;
        const std::uint16_t* add = row(y + r + 1);
        const std::uint16_t* drop = row(y - r);
        for (std::size_t x = 0; x < w; ++x) {
            o[x] = static_cast<std::uint16_t>((sum[x] + size / 2) / size);
            sum[x] += add[x];
            sum[x] -= drop[x];
        }
    }
}

}  // namespace

int FeatherBoxRadius(int radius) { return BoxRadiusFor(radius); }

void Feather(std::uint16_t* alpha, int width, int height, int radius) {
    if (radius <= 0 || width <= 0 || height <= 0) return;
    const int r = BoxRadiusFor(radius);
    std::vector<std::uint16_t> tmp(std::size_t(width) * height);
    std::vector<std::uint16_t> line(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        std::uint16_t* a = alpha + std::size_t(y) * width;
        for (int pass = 0; pass < 3; ++pass) {
            BoxLine(a, line.data(), width, 1, r);
            std::copy(line.begin(), line.end(), a);
        }
    }
    BoxColumns(alpha, tmp.data(), width, height, r);
    BoxColumns(tmp.data(), alpha, width, height, r);
    BoxColumns(alpha, tmp.data(), width, height, r);
    std::copy(tmp.begin(), tmp.end(), alpha);
}

void FeatherReference(std::uint16_t* alpha, int width, int height, int radius) {
    if (radius <= 0 || width <= 0 || height <= 0) return;
    const int r = BoxRadiusFor(radius);
    const std::uint32_t size = 2u * std::uint32_t(r) + 1u;
    std::vector<std::uint16_t> from(alpha, alpha + std::size_t(width) * height), to(from.size());
    auto pass = [&](bool alongRows) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t sum = 0;
                for (int i = -r; i <= r; ++i) {
                    const int sx = alongRows ? std::clamp(x + i, 0, width - 1) : x;
                    const int sy = alongRows ? y : std::clamp(y + i, 0, height - 1);
                    sum += from[std::size_t(sy) * width + sx];
                }
                to[std::size_t(y) * width + x] = static_cast<std::uint16_t>((sum + size / 2) / size);
            }
        from.swap(to);
    };
    for (int i = 0; i < 3; ++i) pass(true);
    for (int i = 0; i < 3; ++i) pass(false);
    std::copy(from.begin(), from.end(), alpha);
}

}  // namespace tarnwick_refine
