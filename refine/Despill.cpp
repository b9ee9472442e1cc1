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
    rule.screen = keyG >= keyR && keyG >= keyB ? 1 : (keyB >= keyR ? 2 : 0);
    rule.toLarger = limit == DespillLimit::Max;
    rule.strength = static_cast<std::uint32_t>(std::lround(std::clamp(strength, 0.0, 1.0) * 65536.0));
    return rule;
}

void DespillRow(BMM_Color_64* row, const std::uint16_t* alpha, int width, const DespillRule& rule) {
    const int s = rule.screen, o1 = (s + 1) % 3, o2 = (s + 2) % 3;
    for (int x = 0; x < width; ++x) {
        if (alpha[x] == 0) continue;
        WORD* c[3] = {&row[x].r, &row[x].g, &row[x].b};
        const std::uint32_t a = *c[o1], b = *c[o2];
        const std::uint32_t limit = rule.toLarger ? std::max(a, b) : (a + b + 1) / 2;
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
