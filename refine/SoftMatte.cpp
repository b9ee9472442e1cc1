#include "refine/SoftMatte.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tarnwick_refine {
namespace {

// Thresholds outside -65536..65537 behave as those ends do (never / always a match), so the
// excess stays within 32 bits.
std::int32_t ClampThreshold(std::int32_t t) { return std::clamp<std::int32_t>(t, -65536, 65537); }

std::int32_t Ramp(int softness) { return softness > 0 ? softness * 256 : 1; }

}  // namespace

std::int32_t BoxExcess(const BMM_Color_64& p, const KeyMatch& k) {
    const std::int32_t e[3] = {AbsDiff(p.r, k.keyR) - ClampThreshold(k.thrR) + 1,
                               AbsDiff(p.g, k.keyG) - ClampThreshold(k.thrG) + 1,
                               AbsDiff(p.b, k.keyB) - ClampThreshold(k.thrB) + 1};
    return std::max({0, e[0], e[1], e[2]});
}

std::uint16_t AlphaForExcess(std::int64_t excess, int softness) {
    if (excess <= 0) return 0;
    const std::int64_t ramp = Ramp(softness);
    if (excess >= ramp) return 0xFFFF;
    return static_cast<std::uint16_t>((excess * 0xFFFF + ramp / 2) / ramp);
}

void SoftMatteRow(const BMM_Color_64* row, int width, const KeyMatch& k, int softness, std::uint16_t* alpha) {
    const std::int32_t tr = ClampThreshold(k.thrR) - 1, tg = ClampThreshold(k.thrG) - 1,
                       tb = ClampThreshold(k.thrB) - 1;
    const std::uint32_t ramp = static_cast<std::uint32_t>(Ramp(softness));
    if (ramp == 1) {
        for (int x = 0; x < width; ++x) {
            const std::int32_t e = std::max({AbsDiff(row[x].r, k.keyR) - tr, AbsDiff(row[x].g, k.keyG) - tg,
                                             AbsDiff(row[x].b, k.keyB) - tb});
            alpha[x] = static_cast<std::uint16_t>(e > 0 ? 0xFFFF : 0);
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const std::int32_t e = std::max({0, AbsDiff(row[x].r, k.keyR) - tr, AbsDiff(row[x].g, k.keyG) - tg,
                                         AbsDiff(row[x].b, k.keyB) - tb});
        // At most 65280 x 65535 + 32640, within 32 unsigned bits.
        const std::uint32_t held = std::min(static_cast<std::uint32_t>(e), ramp);
        alpha[x] = static_cast<std::uint16_t>((held * 0xFFFFu + ramp / 2) / ramp);
    }
}

void SoftMatteRowReference(const BMM_Color_64* row, int width, const KeyMatch& k, int softness,
                           std::uint16_t* alpha) {
    for (int x = 0; x < width; ++x) {
        if (softness == 0) {
            alpha[x] = MatchesKey(row[x], k) ? 0 : 0xFFFF;
            continue;
        }
        const std::int32_t p[3] = {row[x].r, row[x].g, row[x].b};
        const std::int32_t key[3] = {k.keyR, k.keyG, k.keyB};
        const std::int32_t thr[3] = {k.thrR, k.thrG, k.thrB};
        std::int64_t excess = 0;
        for (int c = 0; c < 3; ++c) {
            const std::int64_t d = std::abs(p[c] - key[c]);
            if (d >= thr[c]) excess = std::max<std::int64_t>(excess, d - thr[c] + 1);
        }
        const std::int64_t ramp = softness * 256;
        alpha[x] = excess >= ramp ? 0xFFFF : static_cast<std::uint16_t>((excess * 65535 + ramp / 2) / ramp);
    }
}

double LightExcess(const BMM_Color_64& p, const KeyMatch& k, double lo, double hi) {
    const double P[3] = {double(p.r), double(p.g), double(p.b)};
    const double K[3] = {double(k.keyR), double(k.keyG), double(k.keyB)};
    // Each channel's excess is |P - sK| - M, with M = threshold - 1.
    const double M[3] = {double(ClampThreshold(k.thrR) - 1), double(ClampThreshold(k.thrG) - 1),
                         double(ClampThreshold(k.thrB) - 1)};
    auto at = [&](double s) {
        double e = 0;
        for (int c = 0; c < 3; ++c) e = std::max(e, std::fabs(P[c] - s * K[c]) - M[c]);
        return e;
    };
    double best = std::min(at(lo), at(hi));
    // Channel c's falling line P_c - M_c - K_c s meets channel d's rising line K_d s - P_d - M_d.
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d) {
            const double slope = K[c] + K[d];
            if (slope <= 0) continue;
            const double s = std::clamp((P[c] + P[d] - M[c] + M[d]) / slope, lo, hi);
            best = std::min(best, at(s));
        }
    return best;
}

namespace {

// The light-following key's constants, and the reference's decision for one pixel: two exact
// shortcuts before the full search. Each channel's own smallest excess over the range bounds
// the answer from below: at or past the ramp the pixel is opaque. And the excess at the
// brightness that best fits the key is an upper bound: at 0 it matches.
struct LightKey {
    KeyMatch key;
    double K[3], M[3], kk, lo, hi, ramp;
    bool hard;

    LightKey(const KeyMatch& k, int softness, double lo_, double hi_)
        : key(k),
          K{double(k.keyR), double(k.keyG), double(k.keyB)},
          M{double(ClampThreshold(k.thrR) - 1), double(ClampThreshold(k.thrG) - 1), double(ClampThreshold(k.thrB) - 1)},
          kk(K[0] * K[0] + K[1] * K[1] + K[2] * K[2]),
          lo(lo_),
          hi(hi_),
          ramp(Ramp(softness)),
          hard(softness == 0) {}

    // Channel c's own smallest excess over the range.
    double Below(int c, double P) const { return std::fabs(P - std::clamp(P, lo * K[c], hi * K[c])) - M[c]; }

    std::uint16_t Alpha(const BMM_Color_64& px) const {
        const double P[3] = {double(px.r), double(px.g), double(px.b)};
        double below = 0, fit = 0;
        const double s = kk > 0 ? std::clamp((P[0] * K[0] + P[1] * K[1] + P[2] * K[2]) / kk, lo, hi) : lo;
        for (int c = 0; c < 3; ++c) {
            below = std::max(below, Below(c, P[c]));
            fit = std::max(fit, std::fabs(P[c] - s * K[c]) - M[c]);
        }
        if (below >= ramp && (!hard || below > 0)) return 0xFFFF;
        if (fit <= 0) return 0;
        const double e = LightExcess(px, key, lo, hi);
        if (e <= 0) return 0;
        if (hard || e >= ramp) return 0xFFFF;
        return static_cast<std::uint16_t>(std::floor(e * 65535.0 / ramp + 0.5));
    }
};

// Where a channel alone makes a pixel opaque: below(c, P) >= ramp exactly when P <= low or
// P >= high. Below is computed with the reference's own doubles; it falls (or stays) up to the
// range [lo K, hi K], is -M within it and rises after (rounding keeps each side monotone), so
// the values where it reaches the ramp are a prefix and a suffix of 0..65535, found by halving.
struct OpaqueSpan {
    std::int32_t low = -1, high = 65536;  // nothing below low..high's ends by default
};

OpaqueSpan OpaqueSpanOf(const LightKey& lk, int c) {
    auto opaque = [&](std::int32_t P) { return lk.Below(c, double(P)) >= lk.ramp; };
    // The valley's floor: the integers at either end of [lo K, hi K], within 0..65535.
    std::int32_t floor = 0;
    double least = 1e300;
    for (double v : {std::floor(lk.lo * lk.K[c]), std::ceil(lk.lo * lk.K[c]), std::floor(lk.hi * lk.K[c]),
                     std::ceil(lk.hi * lk.K[c])}) {
        const std::int32_t P = std::int32_t(std::clamp(v, 0.0, 65535.0));
        const double b = lk.Below(c, double(P));
        if (b < least) least = b, floor = P;
    }
    OpaqueSpan span;
    if (opaque(floor)) return {65535, 0};  // every value
    // The largest P <= floor that is opaque (the prefix's end), and the smallest P >= floor.
    std::int32_t a = -1, b = floor;  // opaque(a) or a == -1; !opaque(b)
    while (b - a > 1) {
        const std::int32_t m = a + (b - a) / 2;
        (opaque(m) ? a : b) = m;
    }
    span.low = a;
    a = floor, b = 65536;  // !opaque(a); opaque(b) or b == 65536
    while (b - a > 1) {
        const std::int32_t m = a + (b - a) / 2;
        (opaque(m) ? b : a) = m;
    }
    span.high = b;
    return span;
}


// The fast path's shortcuts as floats, for a block of n pixels: out[i] is 0xFFFF where the
// opaque one holds and 0 elsewhere, open[i] 1 where neither does; true when any is open.
using LightShortcuts = LightMatte::Shortcuts;

[[gnu::always_inline]] inline bool ShortcutsBlock(const BMM_Color_64* p, int n, const LightShortcuts& sc,
                                                  std::uint16_t* out, std::uint16_t* open) {
    std::uint16_t anyOpen = 0;
    for (int i = 0; i < n; ++i) {
        // The pixel as one 64-bit word, its channels taken out by shifts: the compiler then
        // loads whole pixels into its lanes instead of gathering 16-bit channels, twice as fast.
        std::uint32_t r = p[i].r, g = p[i].g, b = p[i].b;
        if constexpr (std::endian::native == std::endian::little) {
            std::uint64_t v;
            std::memcpy(&v, p + i, sizeof v);
            r = std::uint32_t(v & 0xFFFF);
            g = std::uint32_t((v >> 16) & 0xFFFF);
            b = std::uint32_t((v >> 32) & 0xFFFF);
        }
        const float P0 = float(r), P1 = float(g), P2 = float(b);
        // Comparisons as 0 or 1 combined with | and &, which keep the loop free of branches.
        const int opaque = int(P0 <= sc.low[0]) | int(P0 >= sc.high[0]) | int(P1 <= sc.low[1]) |
                           int(P1 >= sc.high[1]) | int(P2 <= sc.low[2]) | int(P2 >= sc.high[2]);
        const float q = (P0 * sc.K[0] + P1 * sc.K[1] + P2 * sc.K[2]) * sc.inv;
        const float s = std::max(sc.lo, std::min(q, sc.hi));
        const int clear = int(std::fabs(P0 - s * sc.K[0]) <= sc.inner[0]) &
                          int(std::fabs(P1 - s * sc.K[1]) <= sc.inner[1]) &
                          int(std::fabs(P2 - s * sc.K[2]) <= sc.inner[2]);
        out[i] = opaque ? 0xFFFF : 0;
        open[i] = std::uint16_t((opaque | clear) ^ 1);
        anyOpen |= open[i];
    }
    return anyOpen != 0;
}

using ShortcutsFn = bool (*)(const BMM_Color_64*, int, const LightShortcuts&, std::uint16_t*, std::uint16_t*);

bool ShortcutsPlain(const BMM_Color_64* p, int n, const LightShortcuts& sc, std::uint16_t* out, std::uint16_t* open) {
    return ShortcutsBlock(p, n, sc, out, open);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARNWICK_REFINE_X86_LANES 1
// The same loop compiled for wider lanes, taken where the processor has them: AVX2's eight
// floats, AVX-512's sixteen. No FMA: the float error bound counts each product and sum's
// rounding on its own.
[[gnu::target("avx2")]] bool ShortcutsAvx2(const BMM_Color_64* p, int n, const LightShortcuts& sc, std::uint16_t* out,
                                          std::uint16_t* open) {
    return ShortcutsBlock(p, n, sc, out, open);
}

// GCC vectorises for 256-bit lanes even with AVX-512 unless told otherwise; clang has no such
// option in the attribute.
#ifdef __clang__
#define TARNWICK_REFINE_AVX512 "avx512f,avx512bw,avx512vl,avx512dq"
#else
#define TARNWICK_REFINE_AVX512 "avx512f,avx512bw,avx512vl,avx512dq,prefer-vector-width=512"
#endif
[[gnu::target(TARNWICK_REFINE_AVX512)]] bool ShortcutsAvx512(
    const BMM_Color_64* p, int n, const LightShortcuts& sc, std::uint16_t* out, std::uint16_t* open) {
    return ShortcutsBlock(p, n, sc, out, open);
}
#endif

// The widest lanes asked for that the processor has.
ShortcutsFn ShortcutsFor(LightMatte::Lanes lanes) {
#ifdef TARNWICK_REFINE_X86_LANES
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    if (lanes >= LightMatte::Lanes::Avx512 && avx512) return ShortcutsAvx512;
    if (lanes >= LightMatte::Lanes::Avx2 && avx2) return ShortcutsAvx2;
#else
    (void)lanes;
#endif
    return ShortcutsPlain;
}

}  // namespace

// The shortcuts for a block of pixels at once, in loops without branches that the compiler
// runs in SIMD lanes; the pixels neither settles go to the reference's decision, so every
// alpha is the reference's:
// - opaque: some channel at or past its OpaqueSpan, exactly the reference's `below` test;
// - transparent: the fit's excess, computed in floats, at least `margin` inside the box on
//   every channel. The float fit differs from the reference's double one by less than the
//   margin (below), so the reference's fit is <= 0 there too.
LightMatte::LightMatte(const KeyMatch& k, int softness, double lo, double hi, Lanes lanes)
    : key_(k), softness_(softness), lo_(lo), hi_(hi), lanes_(lanes) {
    const LightKey lk(k, softness, lo, hi);
    // The float fit's error. Products and sums of non-negative terms each round by at most
    // 2^-24 relatively, so q = P.K / kk is within 6 x 2^-24 of the reference's quotient
    // relatively; clamped to [lo, hi] (themselves rounded to floats), s moves by at most
    // 6 x 2^-24 x 2 hi (a quotient above 2 hi clamps to hi either way) plus lo's and hi's own
    // rounding, and s K by K times that. s K and P - s K round by at most 2^-24 of their size,
    // below hi K + 65536. The reference's doubles and the threshold's rounding add less than
    // 0.01. The margin takes twice the sum, plus one.
    const double kMax = std::max({lk.K[0], lk.K[1], lk.K[2]});
    const double eps = 1.0 / 16777216.0, top = std::max(std::fabs(lo), std::fabs(hi));
    const double spread = kMax * (13 * eps * top + eps * top) + 2 * eps * (top * kMax + 65536);
    const float margin = float(2 * spread + 1);
    for (int c = 0; c < 3; ++c) {
        const OpaqueSpan span = OpaqueSpanOf(lk, c);
        sc_.K[c] = float(lk.K[c]);
        sc_.inner[c] = float(lk.M[c]) - margin;
        // The span's ends as floats (exact: they are integers within -1..65536).
        sc_.low[c] = float(span.low);
        sc_.high[c] = float(span.high);
    }
    sc_.inv = lk.kk > 0 ? float(1.0 / lk.kk) : 0.0f;
    sc_.lo = float(lo);
    sc_.hi = float(hi);
}

void LightMatte::Row(const BMM_Color_64* row, int width, std::uint16_t* alpha) const {
    if (lo_ == 1.0 && hi_ == 1.0) return SoftMatteRow(row, width, key_, softness_, alpha);
    const LightKey lk(key_, softness_, lo_, hi_);
    const ShortcutsFn shortcuts = ShortcutsFor(lanes_);
    constexpr int kBlock = 256;
    std::uint16_t open[kBlock];
    for (int x0 = 0; x0 < width; x0 += kBlock) {
        const int n = std::min(kBlock, width - x0);
        const BMM_Color_64* p = row + x0;
        std::uint16_t* out = alpha + x0;
        if (shortcuts(p, n, sc_, out, open))
            for (int i = 0; i < n; ++i)
                if (open[i]) out[i] = lk.Alpha(p[i]);
    }
}

void LightMatteRow(const BMM_Color_64* row, int width, const KeyMatch& k, int softness, double lo, double hi,
                   std::uint16_t* alpha) {
    if (lo == 1.0 && hi == 1.0) return SoftMatteRow(row, width, k, softness, alpha);
    LightMatte(k, softness, lo, hi).Row(row, width, alpha);
}

void LightMatteRowReference(const BMM_Color_64* row, int width, const KeyMatch& k, int softness, double lo, double hi,
                            std::uint16_t* alpha) {
    if (lo == 1.0 && hi == 1.0) return SoftMatteRow(row, width, k, softness, alpha);
    const LightKey lk(k, softness, lo, hi);
    for (int x = 0; x < width; ++x) alpha[x] = lk.Alpha(row[x]);
}

}  // namespace tarnwick_refine
