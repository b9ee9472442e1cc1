#include "refine/DiscMorphology.h"

#include <algorithm>
#include <cstddef>

namespace tarnwick_refine {
namespace {

constexpr std::uint16_t kHalf = 0x8000;
constexpr std::int64_t kFar = std::int64_t(1) << 40;  // beyond any squared distance in an image

// One row of the envelope: out[x] = min over q of (x - q)^2 + f[q].
void EnvelopeRow(const std::int64_t* f, int n, std::int64_t* out, std::vector<int>& v, std::vector<double>& z) {
    v.resize(std::size_t(n));
    z.resize(std::size_t(n) + 1);
    int k = -1;
    for (int q = 0; q < n; ++q) {
        if (f[q] >= kFar) continue;
        double s = 0;
        while (k >= 0) {
            const int p = v[std::size_t(k)];
            s = (double(f[q] + std::int64_t(q) * q) - double(f[p] + std::int64_t(p) * p)) / (2.0 * (q - p));
            if (s > z[std::size_t(k)]) break;
            --k;
        }
        ++k;
        v[std::size_t(k)] = q;
        z[std::size_t(k)] = k == 0 ? -1e300 : s;
        z[std::size_t(k) + 1] = 1e300;
    }
    if (k < 0) {
        std::fill(out, out + n, kFar);
        return;
    }
    int j = 0;
    for (int x = 0; x < n; ++x) {
        while (z[std::size_t(j) + 1] < x) ++j;
        const std::int64_t d = x - v[std::size_t(j)];
        out[x] = d * d + f[v[std::size_t(j)]];
    }
}

// Sets every pixel within `radius` of a pixel on `fromOpaque`'s side to that side's extreme.
void Spread(std::uint16_t* alpha, int width, int height, int radius, bool fromOpaque) {
    if (radius <= 0 || width <= 0 || height <= 0) return;
    const std::size_t n = std::size_t(width) * height;
    std::vector<std::uint8_t> seed(n);
    for (std::size_t i = 0; i < n; ++i) seed[i] = (alpha[i] >= kHalf) == fromOpaque;
    const std::vector<std::int64_t> d = SquaredDistances(seed, width, height);
    const std::int64_t r2 = std::int64_t(radius) * radius;
    const std::uint16_t to = fromOpaque ? 0xFFFF : 0;
    for (std::size_t i = 0; i < n; ++i)
        if (d[i] <= r2) alpha[i] = to;
}

void SpreadReference(std::uint16_t* alpha, int width, int height, int radius, bool fromOpaque) {
    if (radius <= 0) return;
    const std::vector<std::uint16_t> before(alpha, alpha + std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool near = false;
            for (int dy = -radius; dy <= radius && !near; ++dy)
                for (int dx = -radius; dx <= radius && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (dx * dx + dy * dy > radius * radius || nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    near = (before[std::size_t(ny) * width + nx] >= kHalf) == fromOpaque;
                }
            if (near) alpha[std::size_t(y) * width + x] = fromOpaque ? 0xFFFF : 0;
        }
}

}  // namespace

std::vector<std::int64_t> SquaredDistances(const std::vector<std::uint8_t>& seed, int width, int height) {
    const std::size_t w = std::size_t(width);
    std::vector<std::int64_t> column(seed.size());
    // Vertical distances, a row at a time both ways so the passes run along memory.
    std::vector<std::int64_t> run(w, kFar);
    for (int y = 0; y < height; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            run[x] = seed[i] ? 0 : std::min(kFar, run[x] + 1);
            column[i] = run[x];
        }
    std::fill(run.begin(), run.end(), kFar);
    for (int y = height - 1; y >= 0; --y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            run[x] = seed[i] ? 0 : std::min(kFar, run[x] + 1);
            column[i] = std::min(column[i], run[x]);
        }
    for (std::int64_t& c : column) c = c >= kFar ? kFar : c * c;
    std::vector<std::int64_t> out(seed.size());
    std::vector<int> v;
    std::vector<double> z;
    for (int y = 0; y < height; ++y)
        EnvelopeRow(column.data() + std::size_t(y) * w, width, out.data() + std::size_t(y) * w, v, z);
    return out;
}

void Grow(std::uint16_t* alpha, int width, int height, int radius) { Spread(alpha, width, height, radius, true); }
void Shrink(std::uint16_t* alpha, int width, int height, int radius) {
    Spread(alpha, width, height, radius, false);
}
void GrowReference(std::uint16_t* alpha, int width, int height, int radius) {
    SpreadReference(alpha, width, height, radius, true);
}
void ShrinkReference(std::uint16_t* alpha, int width, int height, int radius) {
    SpreadReference(alpha, width, height, radius, false);
}

}  // namespace tarnwick_refine
