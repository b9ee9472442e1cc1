#include "refine/HueAllowance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace tarnwick_refine {
namespace {

constexpr int kWindow = kHueAllowanceRowsAhead;  // the neighbourhood's reach: 9 x 9
constexpr int kFrom = 2, kFull = 6;    // pixels inside the opaque part: none kept, all kept
constexpr std::uint32_t kEvenTenths = 7, kKeptTenths = 9;
// Opaque enough to have an inside: 95 % (a garment in the screen's hue reads a little short of
// opaque where the backing behind its edge is bright).
constexpr std::uint16_t kOpaque = 62259;

// The excess in the file's own channels, the screen being channel S: for ExcessOf and for a
// row's loop that runs in SIMD lanes.
template <int S>
[[gnu::always_inline]] inline std::uint32_t ExcessInFileChannels(const BMM_Color_64& p, bool toLarger) {
    constexpr int o1 = (S + 1) % 3, o2 = (S + 2) % 3;
    std::uint32_t c[3] = {p.r, p.g, p.b};
    if constexpr (std::endian::native == std::endian::little) {
        // The pixel as one 64-bit word, its channels taken out by shifts: the compiler then
        // loads whole pixels into its lanes instead of gathering 16-bit channels.
        std::uint64_t v;
        std::memcpy(&v, &p, sizeof v);
        c[0] = std::uint32_t(v & 0xFFFF), c[1] = std::uint32_t((v >> 16) & 0xFFFF), c[2] = std::uint32_t((v >> 32) & 0xFFFF);
    }
    const std::uint32_t limit = toLarger ? std::max(c[o1], c[o2]) : (c[o1] + c[o2] + 1) / 2;
    return c[S] > limit ? c[S] - limit : 0;
}

// The screen channel's excess over the rule's limit.
[[gnu::always_inline]] inline std::uint32_t ExcessOf(const BMM_Color_64& p, const DespillRule& rule) {
    const int s = rule.screen, o1 = (s + 1) % 3, o2 = (s + 2) % 3;
    if (rule.basis.turned) {
        const double in[3] = {double(p.r), double(p.g), double(p.b)};
        double v[3];
        IntoBasis(rule.basis, in, v);
        const double limit = rule.toLarger ? std::max(v[o1], v[o2]) : (v[o1] + v[o2]) / 2;
        return static_cast<std::uint32_t>(std::lround(std::clamp(v[s] - limit, 0.0, 65535.0)));
    }
    return s == 0 ? ExcessInFileChannels<0>(p, rule.toLarger)
                  : s == 1 ? ExcessInFileChannels<1>(p, rule.toLarger) : ExcessInFileChannels<2>(p, rule.toLarger);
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

// What a pixel keeps, from its depth inside the opaque part and its window's least and most
// excess: for the plain pass and the one a row at a time.
[[gnu::always_inline]] inline std::uint16_t Kept(std::uint8_t depth, std::uint32_t lo, std::uint32_t hi) {
    if (depth <= kFrom || lo * 10 < hi * kEvenTenths) return 0;
    const std::uint64_t weight = std::uint64_t(depth - kFrom);  // of kFull - kFrom
    return static_cast<std::uint16_t>(lo * kKeptTenths * weight / (10 * std::uint64_t(kFull - kFrom)));
}

}  // namespace

namespace {

// Whether any of n pixels is opaque with an excess, in the file's channels: stretches of 64
// with no opaque pixel (the backing, soft edges) are passed over on the matte alone, the rest
// looked at in a loop the compiler gives SIMD lanes.
template <int S, bool ToLarger>
[[gnu::always_inline]] inline bool AnyOpaqueExcessLoops(const BMM_Color_64* p, const std::uint16_t* m, int n) {
    constexpr int kChunk = 64;
    for (int x0 = 0; x0 < n; x0 += kChunk) {
        const int x1 = std::min(n, x0 + kChunk);
        std::uint16_t opaque = 0;
        for (int x = x0; x < x1; ++x) opaque |= std::uint16_t(m[x] >= kOpaque);
        if (!opaque) continue;
        std::uint32_t found = 0;
        for (int x = x0; x < x1; ++x)
            found |= std::uint32_t(m[x] >= kOpaque) & std::uint32_t(ExcessInFileChannels<S>(p[x], ToLarger) > 0);
        if (found) return true;
    }
    return false;
}

using AnyOpaqueExcessFn = bool (*)(const BMM_Color_64*, const std::uint16_t*, int);

template <int S, bool ToLarger>
bool AnyOpaqueExcessPlain(const BMM_Color_64* p, const std::uint16_t* m, int n) {
    return AnyOpaqueExcessLoops<S, ToLarger>(p, m, n);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARNWICK_ALLOWANCE_AVX2 1
// AVX2's lanes where the processor has them: the plain build's SSE2 has no 32-bit maximum.
template <int S, bool ToLarger>
[[gnu::target("avx2")]] bool AnyOpaqueExcessAvx2(const BMM_Color_64* p, const std::uint16_t* m, int n) {
    return AnyOpaqueExcessLoops<S, ToLarger>(p, m, n);
}
#endif

template <int S, bool ToLarger>
AnyOpaqueExcessFn AnyOpaqueExcessFor() {
#ifdef TARNWICK_ALLOWANCE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return AnyOpaqueExcessAvx2<S, ToLarger>;
#endif
    return AnyOpaqueExcessPlain<S, ToLarger>;
}

AnyOpaqueExcessFn AnyOpaqueExcessFor(int screen, bool toLarger) {
    if (toLarger) return screen == 0 ? AnyOpaqueExcessFor<0, true>() : screen == 1 ? AnyOpaqueExcessFor<1, true>() : AnyOpaqueExcessFor<2, true>();
    return screen == 0 ? AnyOpaqueExcessFor<0, false>() : screen == 1 ? AnyOpaqueExcessFor<1, false>() : AnyOpaqueExcessFor<2, false>();
}

}  // namespace

bool AnyOpaqueExcess(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height,
                     const DespillRule& rule) {
    const std::size_t n = std::size_t(width) * height;
    if (rule.basis.turned) {
        bool opaqueExcess = false;
        for (std::size_t i = 0; i < n; ++i) opaqueExcess |= int(matte[i] >= kOpaque) & int(ExcessOf(pixels[i], rule) > 0);
        return opaqueExcess;
    }
    // In the file's channels a row at a time, so that a frame with one stops early.
    const AnyOpaqueExcessFn any = AnyOpaqueExcessFor(rule.screen, rule.toLarger);
    for (int y = 0; y < height; ++y)
        if (any(pixels + std::size_t(y) * width, matte + std::size_t(y) * width, width)) return true;
    return false;
}

std::vector<std::uint16_t> HueAllowance(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height,
                                        const DespillRule& rule) {
    const std::size_t n = std::size_t(width) * height;
    // Most frames have no opaque pixel with any excess (a subject in the screen's hue is rare):
    // that is found first, without keeping the excess.
    if (!AnyOpaqueExcess(pixels, matte, width, height, rule)) return {};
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
        for (int x = 0; x < width; ++x) w |= std::uint8_t(int(depth[r + x] > kFrom) & int(excess[r + x] > 0));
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
        bool reached = false;
        for (int k = std::max(0, y - kWindow); k <= std::min(height - 1, y + kWindow); ++k) reached = reached || wanted[k];
        if (!reached) continue;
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
            keep[i] = Kept(depth[i], lo[x], hi[x]);
        }
    }
    return keep;
}

// The rows ahead are kept in rings: each row's excess, its least and most over the window along
// the row, and its distance along the row to the nearest pixel below kOpaque (held at kFull).
// The depth inside is then the least, over the rows within kFull, of the larger of that
// distance and the rows' own (the chessboard distance the plain pass's two sweeps find), and the
// window's least and most those of the rows within kWindow.
namespace {

constexpr int kExcessRing = 2 * kWindow + 2, kDepthRing = 2 * kFull + 2;

// The least and the most over the window along a row, its ends repeated beyond it (which
// changes neither); `padded` has kWindow samples either side.
// (Every excess fits in 16 bits, which take twice the SIMD lanes of 32.) The window of nine is
// three of three: `three` holds each sample's least and most with its two neighbours.
[[gnu::always_inline]] inline void WindowOfNine(std::uint16_t* __restrict padded, std::uint16_t* __restrict threeLo,
                                             std::uint16_t* __restrict threeHi, const std::uint16_t* __restrict in,
                                             int n, std::uint16_t* __restrict lo, std::uint16_t* __restrict hi) {
    static_assert(kWindow == 4, "the window is three of three");
    std::copy_n(in, n, padded + kWindow);
    std::fill(padded, padded + kWindow, in[0]);
    std::fill(padded + kWindow + n, padded + 2 * kWindow + n, in[n - 1]);
    for (int j = 1; j < n + 2 * kWindow - 1; ++j) {
        threeLo[j] = std::min(std::min(padded[j - 1], padded[j]), padded[j + 1]);
        threeHi[j] = std::max(std::max(padded[j - 1], padded[j]), padded[j + 1]);
    }
    for (int i = 0; i < n; ++i) {
        lo[i] = std::min(std::min(threeLo[i + 1], threeLo[i + 4]), threeLo[i + 7]);
        hi[i] = std::max(std::max(threeHi[i + 1], threeHi[i + 4]), threeHi[i + 7]);
    }
}

}  // namespace

HueAllowanceRows::HueAllowanceRows(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height,
                                   const DespillRule& rule)
    : pixels_(pixels),
      matte_(matte),
      width_(width),
      height_(height),
      rule_(rule),
      excess_(std::size_t(kExcessRing) * width),
      rowLo_(std::size_t(kExcessRing) * width),
      rowHi_(std::size_t(kExcessRing) * width),
      padded_(std::size_t(width) + 2 * kWindow),
      threeLo_(std::size_t(width) + 2 * kWindow),
      threeHi_(std::size_t(width) + 2 * kWindow),
      along_(std::size_t(kDepthRing) * width),
      low_(std::size_t(width) + 2 * kFull),
      keep_(std::size_t(width)) {}

void HueAllowanceRows::AddExcessRow(int r) {
    const std::size_t w = std::size_t(width_);
    std::uint16_t* __restrict e = excess_.data() + std::size_t(r % kExcessRing) * w;
    const BMM_Color_64* __restrict p = pixels_ + std::size_t(r) * w;
    // The rule's choices are the same for every pixel: a loop for each, which the compiler
    // gives SIMD lanes where the basis is not turned.
    const DespillRule& rule = rule_;
    auto run = [&](auto screen, auto toLarger) {
        for (std::size_t x = 0; x < w; ++x) e[x] = std::uint16_t(ExcessInFileChannels<screen()>(p[x], toLarger()));
    };
    using std::integral_constant;
    if (rule.basis.turned) {
        for (std::size_t x = 0; x < w; ++x) e[x] = std::uint16_t(ExcessOf(p[x], rule));
    } else if (rule.toLarger) {
        if (rule.screen == 0) run(integral_constant<int, 0>{}, std::true_type{});
        else if (rule.screen == 1) run(integral_constant<int, 1>{}, std::true_type{});
        else run(integral_constant<int, 2>{}, std::true_type{});
    } else {
        if (rule.screen == 0) run(integral_constant<int, 0>{}, std::false_type{});
        else if (rule.screen == 1) run(integral_constant<int, 1>{}, std::false_type{});
        else run(integral_constant<int, 2>{}, std::false_type{});
    }
    WindowOfNine(padded_.data(), threeLo_.data(), threeHi_.data(), e, width_, rowLo_.data() + std::size_t(r % kExcessRing) * w,
              rowHi_.data() + std::size_t(r % kExcessRing) * w);
}

void HueAllowanceRows::AddDepthRow(int r) {
    const std::size_t w = std::size_t(width_);
    const std::uint16_t* m = matte_ + std::size_t(r) * w;
    // Below kOpaque, with kFull samples either side that are not (beyond the frame's edge).
    std::uint8_t* __restrict low = low_.data() + kFull;
    for (std::size_t x = 0; x < w; ++x) low[x] = m[x] < kOpaque;
    std::uint8_t* __restrict d = along_.data() + std::size_t(r % kDepthRing) * w;
    // The least of kFull and each distance k with a pixel below at x - k or x + k, one k at a
    // time across the row (a loop the compiler gives SIMD lanes).
    for (std::size_t x = 0; x < w; ++x) d[x] = std::uint8_t(kFull - kFull * low[x]);
    for (int k = 1; k < kFull; ++k)
        for (std::size_t x = 0; x < w; ++x) {
            const int beside = low[std::ptrdiff_t(x) - k] | low[x + std::size_t(k)];
            d[x] = std::min(d[x], std::uint8_t(kFull - (kFull - k) * beside));
        }
}

bool HueAllowanceRows::OpaqueWithin(int r, int reach) {
    const int last = std::min(height_ - 1, r + reach);
    for (; opaqueSeen_ <= last; ++opaqueSeen_) {
        const std::uint16_t* m = matte_ + std::size_t(opaqueSeen_) * width_;
        std::uint8_t any = 0;
        for (int x = 0; x < width_; ++x) any |= std::uint8_t(m[x] >= kOpaque);
        opaque_.push_back(any);
    }
    for (int k = std::max(0, r - reach); k <= last; ++k)
        if (opaque_[std::size_t(k)]) return true;
    return false;
}

const std::uint16_t* HueAllowanceRows::Row(int y) {
    const std::size_t w = std::size_t(width_);
    // Only a pixel at or above kOpaque can be deep inside, so rows read for rows with none are
    // not made (the matte is not changed by the despill, so it can be looked at ahead).
    for (; excessMade_ <= std::min(height_ - 1, y + kWindow); ++excessMade_)
        if (OpaqueWithin(excessMade_, kWindow)) AddExcessRow(excessMade_);
    for (; depthMade_ <= std::min(height_ - 1, y + kFull); ++depthMade_)
        if (OpaqueWithin(depthMade_, kFull)) AddDepthRow(depthMade_);
    if (!OpaqueWithin(y, 0)) {
        std::fill(keep_.begin(), keep_.end(), std::uint16_t(0));
        return keep_.data();
    }
    // Depth first: a row with no pixel deep enough keeps nothing.
    std::uint8_t deep = 0;
    depthRow_.assign(w, std::uint8_t(kFull));
    std::uint8_t* __restrict depth = depthRow_.data();
    for (int r = std::max(0, y - kFull); r <= std::min(height_ - 1, y + kFull); ++r) {
        const std::uint8_t dy = std::uint8_t(std::abs(r - y));
        const std::uint8_t* __restrict d = along_.data() + std::size_t(r % kDepthRing) * w;
        for (std::size_t x = 0; x < w; ++x) depth[x] = std::min(depth[x], std::max(dy, d[x]));
    }
    for (std::size_t x = 0; x < w; ++x) deep |= std::uint8_t(depth[x] > kFrom);
    std::fill(keep_.begin(), keep_.end(), std::uint16_t(0));
    if (!deep) return keep_.data();
    // Stretches of 64 where no pixel deep enough has an excess of its own (the window's least,
    // and what it keeps, are then 0) keep nothing.
    const std::uint16_t* own = excess_.data() + std::size_t(y % kExcessRing) * w;
    const int a = std::max(0, y - kWindow), b = std::min(height_ - 1, y + kWindow);
    std::uint16_t* __restrict keep = keep_.data();
    constexpr std::size_t kChunk = 64;
    for (std::size_t x0 = 0; x0 < w; x0 += kChunk) {
        const std::size_t x1 = std::min(w, x0 + kChunk);
        std::uint8_t any = 0;
        for (std::size_t x = x0; x < x1; ++x) any |= std::uint8_t((depth[x] > kFrom) & (own[x] != 0));
        if (!any) continue;
        std::uint16_t lo[kChunk], hi[kChunk];
        const std::uint16_t* l0 = rowLo_.data() + std::size_t(a % kExcessRing) * w;
        const std::uint16_t* h0 = rowHi_.data() + std::size_t(a % kExcessRing) * w;
        std::copy(l0 + x0, l0 + x1, lo);
        std::copy(h0 + x0, h0 + x1, hi);
        for (int r = a + 1; r <= b; ++r) {
            const std::uint16_t* __restrict l = rowLo_.data() + std::size_t(r % kExcessRing) * w + x0;
            const std::uint16_t* __restrict h = rowHi_.data() + std::size_t(r % kExcessRing) * w + x0;
            for (std::size_t i = 0; i < x1 - x0; ++i) lo[i] = std::min(lo[i], l[i]), hi[i] = std::max(hi[i], h[i]);
        }
        for (std::size_t x = x0; x < x1; ++x) keep[x] = Kept(depth[x], lo[x - x0], hi[x - x0]);
    }
    return keep_.data();
}

}  // namespace tarnwick_refine
