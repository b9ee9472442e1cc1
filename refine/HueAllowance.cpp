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
inline std::uint32_t ExcessOf(const BMM_Color_64& p, const DespillRule& rule) {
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

// The least (or the most) of a row over `reach` either side, cut at its ends.
template <class T, class Pick>
void RowWindow(const T* in, int n, int reach, T* out, Pick pick) {
    const auto cut = [&](int i) {
        const int a = std::max(0, i - reach), b = std::min(n - 1, i + reach);
        T v = in[a];
        for (int k = a + 1; k <= b; ++k) v = pick(v, in[k]);
        out[i] = v;
    };
    for (int i = 0; i < std::min(n, reach); ++i) cut(i);
    for (int i = reach; i + reach < n; ++i) {
        T v = in[i - reach];
        for (int k = -reach + 1; k <= reach; ++k) v = pick(v, in[i + k]);
        out[i] = v;
    }
    for (int i = std::max(reach, n - reach); i < n; ++i) cut(i);
}

// Each pixel's chessboard distance to the nearest pixel below kOpaque, held at kFull (pixels
// beyond the frame's edge do not count): how many times the opaque pixels survive being eroded
// by a 3 x 3 square, cut at the frame's edges.
std::vector<std::uint8_t> DepthInside(const std::uint16_t* matte, int width, int height) {
    const std::size_t n = std::size_t(width) * height;
    std::vector<std::uint8_t> depth(n), in(n), rows(n);
    for (std::size_t i = 0; i < n; ++i) in[i] = depth[i] = matte[i] >= kOpaque;
    const auto least = [](std::uint8_t a, std::uint8_t b) { return std::min(a, b); };
    for (int k = 1; k < kFull; ++k) {
        for (int y = 0; y < height; ++y) RowWindow(&in[std::size_t(y) * width], width, 1, &rows[std::size_t(y) * width], least);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* a = &rows[std::size_t(std::max(0, y - 1)) * width];
            const std::uint8_t* b = &rows[std::size_t(y) * width];
            const std::uint8_t* c = &rows[std::size_t(std::min(height - 1, y + 1)) * width];
            std::uint8_t* out = &in[std::size_t(y) * width];
            std::uint8_t* d = &depth[std::size_t(y) * width];
            for (int x = 0; x < width; ++x) out[x] = std::min(std::min(a[x], b[x]), c[x]), d[x] += out[x];
        }
    }
    return depth;
}

}  // namespace

std::vector<std::uint16_t> HueAllowance(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height,
                                        const DespillRule& rule) {
    const std::size_t n = std::size_t(width) * height;
    // Most frames have no opaque pixel with any excess (a subject in the screen's hue is rare):
    // that is found first, without keeping the excess.
    bool opaqueExcess = false;
    for (std::size_t i = 0; i < n; ++i) opaqueExcess |= (matte[i] >= kOpaque) & (ExcessOf(pixels[i], rule) > 0);
    if (!opaqueExcess) return {};
    std::vector<std::uint16_t> excess(n);
    for (std::size_t i = 0; i < n; ++i) excess[i] = static_cast<std::uint16_t>(ExcessOf(pixels[i], rule));
    const std::vector<std::uint8_t> depth = DepthInside(matte, width, height);
    // Only a pixel inside with an excess of its own can keep any (it keeps at most 9/10 of it):
    // the rows holding one are the rows worked on.
    std::vector<std::uint8_t> wanted(height, 0);
    bool any = false;
    for (int y = 0; y < height; ++y) {
        const std::size_t r = std::size_t(y) * width;
        std::uint8_t w = 0;
        for (int x = 0; x < width; ++x) w |= (depth[r + x] > kFrom) & (excess[r + x] > 0);
        wanted[y] = w;
        any = any || w;
    }
    if (!any) return {};
    std::vector<std::uint16_t> keep(n, 0);
    // The window's least and most: along the rows within reach of a wanted one, then down the
    // columns, a wanted row at a time.
    std::vector<std::uint16_t> rowLo(n), rowHi(n), lo(width), hi(width);
    const auto least = [](std::uint16_t a, std::uint16_t b) { return std::min(a, b); };
    const auto most = [](std::uint16_t a, std::uint16_t b) { return std::max(a, b); };
    for (int y = 0; y < height; ++y) {
        bool near = false;
        for (int k = std::max(0, y - kWindow); k <= std::min(height - 1, y + kWindow); ++k) near = near || wanted[k];
        if (!near) continue;
        const std::size_t r = std::size_t(y) * width;
        RowWindow(&excess[r], width, kWindow, &rowLo[r], least);
        RowWindow(&excess[r], width, kWindow, &rowHi[r], most);
    }
    for (int y = 0; y < height; ++y) {
        if (!wanted[y]) continue;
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
            if (depth[i] <= kFrom || std::uint32_t(lo[x]) * 10 < std::uint32_t(hi[x]) * kEvenTenths) continue;
            const std::uint64_t weight = std::uint64_t(depth[i] - kFrom);  // of kFull - kFrom
            keep[i] = static_cast<std::uint16_t>(lo[x] * kKeptTenths * weight / (10 * std::uint64_t(kFull - kFrom)));
        }
    }
    return keep;
}

}  // namespace tarnwick_refine
