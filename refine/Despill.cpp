#include "refine/Despill.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tarnwick_refine {
namespace {

// Rec. 709 luma weights in 1/65536ths; they add up to 65536.
constexpr std::uint32_t kLuma[3] = {13933, 46871, 4732};

}  // namespace

DespillRule DespillRuleFor(std::int32_t keyR, std::int32_t keyG, std::int32_t keyB, double strength,
                           DespillLimit limit) {
    DespillRule rule;
    rule.basis = ScreenBasisFor(keyR, keyG, keyB);
    rule.screen = rule.basis.screen;
    rule.toLarger = limit == DespillLimit::Max;
    rule.strength = static_cast<std::uint32_t>(std::lround(std::clamp(strength, 0.0, 1.0) * 65536.0));
    return rule;
}

namespace {

WORD Clamped(double v) { return static_cast<WORD>(std::lround(std::clamp(v, 0.0, 65535.0))); }

// A key between primaries: the limit in the turned basis, the luminance lost given back as grey.
void DespillTurnedRow(BMM_Color_64* row, const std::uint16_t* alpha, int width, const DespillRule& rule,
                      const std::uint16_t* keep) {
    const int s = rule.screen, o1 = (s + 1) % 3, o2 = (s + 2) % 3;
    const double strength = rule.strength / 65536.0;
    for (int x = 0; x < width; ++x) {
        if (alpha[x] == 0) continue;
        const double in[3] = {double(row[x].r), double(row[x].g), double(row[x].b)};
        double v[3];
        IntoBasis(rule.basis, in, v);
        const double limit = (rule.toLarger ? std::max(v[o1], v[o2]) : (v[o1] + v[o2]) / 2) + (keep ? keep[x] : 0);
        if (v[s] <= limit) continue;
        v[s] -= (v[s] - limit) * strength;
        double out[3];
        OutOfBasis(rule.basis, v, out);
        const double lost = ((in[0] - out[0]) * kLuma[0] + (in[1] - out[1]) * kLuma[1] + (in[2] - out[2]) * kLuma[2]) /
                            65536.0;
        row[x].r = Clamped(out[0] + lost);
        row[x].g = Clamped(out[1] + lost);
        row[x].b = Clamped(out[2] + lost);
    }
}

}  // namespace

void DespillRow(BMM_Color_64* row, const std::uint16_t* alpha, int width, const DespillRule& rule,
                const std::uint16_t* keep) {
    if (rule.basis.turned) return DespillTurnedRow(row, alpha, width, rule, keep);
    const int s = rule.screen, o1 = (s + 1) % 3, o2 = (s + 2) % 3;
    for (int x = 0; x < width; ++x) {
        if (alpha[x] == 0) continue;
        WORD* c[3] = {&row[x].r, &row[x].g, &row[x].b};
        const std::uint32_t a = *c[o1], b = *c[o2];
        const std::uint32_t limit = (rule.toLarger ? std::max(a, b) : (a + b + 1) / 2) + (keep ? keep[x] : 0u);
        const std::uint32_t v = *c[s];
        if (v <= limit) continue;
        const std::uint32_t removed = static_cast<std::uint32_t>(
            (std::uint64_t(v - limit) * rule.strength + 32768) >> 16);
        const std::uint32_t back = (removed * kLuma[s] + 32768) >> 16;
        *c[s] = static_cast<WORD>(v - removed + back);
        *c[o1] = static_cast<WORD>(std::min<std::uint32_t>(0xFFFF, a + back));
        *c[o2] = static_cast<WORD>(std::min<std::uint32_t>(0xFFFF, b + back));
    }
}

namespace {

// DespillRow's rule in the file's channels for screen S, branch-free and in 32-bit lanes, with
// the pixel's alpha set as it goes: each pixel read and written as one 64-bit word. The excess
// times the strength is at most 65535 x 65536 + 32768 < 2^32, so 32 bits hold every product
// DespillRow takes in 64; a pixel with nothing to remove (alpha 0, or at or below its limit)
// removes (0 + 32768) >> 16 = 0 and gives nothing back.
template <int S, bool ToLarger, bool Keep>
[[gnu::always_inline]] inline void DespillSettingAlphaLoop(BMM_Color_64* __restrict row,
                                                           const std::uint16_t* __restrict alpha, int n,
                                                           std::uint32_t strength,
                                                           const std::uint16_t* __restrict keep) {
    constexpr int o1 = (S + 1) % 3, o2 = (S + 2) % 3;
    constexpr std::uint32_t luma = kLuma[S];
    for (int x = 0; x < n; ++x) {
        std::uint32_t c[3];
        if constexpr (std::endian::native == std::endian::little) {
            std::uint64_t v;
            std::memcpy(&v, row + x, sizeof v);
            c[0] = std::uint32_t(v & 0xFFFF), c[1] = std::uint32_t((v >> 16) & 0xFFFF);
            c[2] = std::uint32_t((v >> 32) & 0xFFFF);
        } else {
            c[0] = row[x].r, c[1] = row[x].g, c[2] = row[x].b;
        }
        const std::uint32_t a = c[o1], b = c[o2], v = c[S];
        std::uint32_t limit = ToLarger ? std::max(a, b) : (a + b + 1) / 2;
        if constexpr (Keep) limit += keep[x];
        const std::uint32_t excess = (int(alpha[x] != 0) & int(v > limit)) ? v - limit : 0;
        const std::uint32_t removed = (excess * strength + 32768) >> 16;
        const std::uint32_t back = (removed * luma + 32768) >> 16;
        c[S] = v - removed + back;
        c[o1] = std::min<std::uint32_t>(0xFFFF, a + back);
        c[o2] = std::min<std::uint32_t>(0xFFFF, b + back);
        if constexpr (std::endian::native == std::endian::little) {
            const std::uint64_t out = std::uint64_t(c[0]) | std::uint64_t(c[1]) << 16 | std::uint64_t(c[2]) << 32 |
                                      std::uint64_t(alpha[x]) << 48;
            std::memcpy(row + x, &out, sizeof out);
        } else {
            row[x] = {WORD(c[0]), WORD(c[1]), WORD(c[2]), alpha[x]};
        }
    }
}

// Only the alpha set, for stretches the matte leaves out (nothing there is despilled).
[[gnu::always_inline]] inline void SetAlphaLoop(BMM_Color_64* __restrict row, const std::uint16_t* __restrict alpha,
                                                int n) {
    for (int x = 0; x < n; ++x) row[x].a = alpha[x];
}

using DespillSettingAlphaFn = void (*)(BMM_Color_64*, const std::uint16_t*, int, std::uint32_t, const std::uint16_t*);
using SetAlphaFn = void (*)(BMM_Color_64*, const std::uint16_t*, int);

template <int S, bool ToLarger, bool Keep>
void DespillSettingAlphaPlain(BMM_Color_64* row, const std::uint16_t* alpha, int n, std::uint32_t strength,
                              const std::uint16_t* keep) {
    DespillSettingAlphaLoop<S, ToLarger, Keep>(row, alpha, n, strength, keep);
}
void SetAlphaPlain(BMM_Color_64* row, const std::uint16_t* alpha, int n) { SetAlphaLoop(row, alpha, n); }

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARNWICK_DESPILL_AVX2 1
// AVX2's eight 32-bit lanes, where the processor has them (the plain build's SSE2 lacks a
// 32-bit multiply and minimum across lanes).
template <int S, bool ToLarger, bool Keep>
[[gnu::target("avx2")]] void DespillSettingAlphaAvx2(BMM_Color_64* row, const std::uint16_t* alpha, int n,
                                                     std::uint32_t strength, const std::uint16_t* keep) {
    DespillSettingAlphaLoop<S, ToLarger, Keep>(row, alpha, n, strength, keep);
}
[[gnu::target("avx2")]] void SetAlphaAvx2(BMM_Color_64* row, const std::uint16_t* alpha, int n) {
    SetAlphaLoop(row, alpha, n);
}
#endif

bool HasAvx2() {
#ifdef TARNWICK_DESPILL_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

template <int S, bool ToLarger, bool Keep>
DespillSettingAlphaFn DespillSettingAlphaFor() {
#ifdef TARNWICK_DESPILL_AVX2
    if (HasAvx2()) return DespillSettingAlphaAvx2<S, ToLarger, Keep>;
#endif
    return DespillSettingAlphaPlain<S, ToLarger, Keep>;
}

template <int S>
DespillSettingAlphaFn DespillSettingAlphaFor(bool toLarger, bool keep) {
    if (toLarger) return keep ? DespillSettingAlphaFor<S, true, true>() : DespillSettingAlphaFor<S, true, false>();
    return keep ? DespillSettingAlphaFor<S, false, true>() : DespillSettingAlphaFor<S, false, false>();
}

DespillSettingAlphaFn DespillSettingAlphaFor(int screen, bool toLarger, bool keep) {
    if (screen == 0) return DespillSettingAlphaFor<0>(toLarger, keep);
    if (screen == 1) return DespillSettingAlphaFor<1>(toLarger, keep);
    return DespillSettingAlphaFor<2>(toLarger, keep);
}

SetAlphaFn SetAlphaFor() {
#ifdef TARNWICK_DESPILL_AVX2
    if (HasAvx2()) return SetAlphaAvx2;
#endif
    return SetAlphaPlain;
}

}  // namespace

void DespillRowSettingAlpha(BMM_Color_64* row, const std::uint16_t* alpha, int width, const DespillRule& rule,
                            const std::uint16_t* keep) {
    static const SetAlphaFn setAlpha = SetAlphaFor();
    if (rule.basis.turned) {
        DespillRow(row, alpha, width, rule, keep);
        return setAlpha(row, alpha, width);
    }
    const DespillSettingAlphaFn despill = DespillSettingAlphaFor(rule.screen, rule.toLarger, keep != nullptr);
    // A keyed frame is mostly backing: stretches of alpha 0 (found 64 pixels at a time, with an
    // OR the compiler vectorises) only have their alpha set.
    constexpr int kChunk = 64;
    int spanStart = 0;
    bool kept = false;  // whether the stretch from spanStart is despilled
    auto flush = [&](int end) {
        if (end <= spanStart) return;
        if (kept) despill(row + spanStart, alpha + spanStart, end - spanStart, rule.strength, keep ? keep + spanStart : nullptr);
        else setAlpha(row + spanStart, alpha + spanStart, end - spanStart);
    };
    for (int x0 = 0; x0 < width; x0 += kChunk) {
        const int n = std::min(kChunk, width - x0);
        std::uint16_t any = 0;
        for (int i = 0; i < n; ++i) any |= alpha[x0 + i];
        if ((any != 0) != kept) {
            flush(x0);
            spanStart = x0;
            kept = any != 0;
        }
    }
    flush(width);
}

}  // namespace tarnwick_refine
