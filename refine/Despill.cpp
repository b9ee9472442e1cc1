#include "refine/Despill.h"

#include <algorithm>
#include <cmath>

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

}  // namespace tarnwick_refine
