// Despill on tricky colours: the screen's own colour, greys, teal and magenta over a blue
// screen, strength and limit, and pixels the matte leaves out.
#include <gtest/gtest.h>

#include <algorithm>

#include "refine/Despill.h"

namespace {

using namespace tarnwick_refine;

int Luma(const BMM_Color_64& p) { return int((13933LL * p.r + 46871LL * p.g + 4732LL * p.b + 32768) >> 16); }

BMM_Color_64 Despilled(BMM_Color_64 p, const DespillRule& rule, std::uint16_t alpha = 0xFFFF) {
    DespillRow(&p, &alpha, 1, rule);
    return p;
}

TEST(Despill, TheScreenIsTheKeysLargestChannel) {
    EXPECT_EQ(DespillRuleFor(0x33FF, 0xB8FF, 0x40FF, 1, DespillLimit::Average).screen, 1);
    EXPECT_EQ(DespillRuleFor(0x1EFF, 0x38FF, 0xC7FF, 1, DespillLimit::Average).screen, 2);
    EXPECT_EQ(DespillRuleFor(0xFF00, 0, 0, 1, DespillLimit::Max).screen, 0);
    EXPECT_TRUE(DespillRuleFor(0, 0, 0xFFFF, 1, DespillLimit::Max).toLarger);
}

TEST(Despill, HoldsTheScreenChannelAndKeepsLuminance) {
    const DespillRule green = DespillRuleFor(0, 0xFFFF, 0, 1, DespillLimit::Average);
    const DespillRule blueMax = DespillRuleFor(0, 0, 0xFFFF, 1, DespillLimit::Max);
    const DespillRule blueAverage = DespillRuleFor(0, 0, 0xFFFF, 1, DespillLimit::Average);
    struct Case {
        const char* what;
        BMM_Color_64 in;
        const DespillRule& rule;
    } cases[] = {
        {"green spill on skin", {0xC000, 0xD000, 0x8000, 0}, green},
        {"the green screen itself", {0x3300, 0xB800, 0x4000, 0}, green},
        {"teal over blue, larger limit", {0x1A00, 0x9E00, 0x9900, 0}, blueMax},
        {"teal over blue, average limit", {0x1A00, 0x9E00, 0x9900, 0}, blueAverage},
        {"blue rim on magenta", {0x9000, 0x3000, 0xC000, 0}, blueMax},
        {"saturated blue", {0, 0, 0xFFFF, 0}, blueAverage},
    };
    for (const Case& c : cases) {
        const BMM_Color_64 out = Despilled(c.in, c.rule);
        const WORD BMM_Color_64::*ch[3] = {&BMM_Color_64::r, &BMM_Color_64::g, &BMM_Color_64::b};
        const int s = c.rule.screen;
        const WORD o1 = out.*ch[(s + 1) % 3], o2 = out.*ch[(s + 2) % 3];
        const WORD limit = c.rule.toLarger ? std::max(o1, o2) : WORD((o1 + o2 + 1) / 2);
        // The screen channel ends within a rounding step of its limit (luminance comes back
        // as grey, which raises the limit as much as the channel).
        EXPECT_LE(out.*ch[s], limit + 1) << c.what;
        EXPECT_NEAR(Luma(out), Luma(c.in), 2) << c.what;
        // The other two rise together, so no hue is pushed between them (no magenta rim, no
        // teal turned blue).
        EXPECT_EQ(int(o1) - int(c.in.*ch[(s + 1) % 3]), int(o2) - int(c.in.*ch[(s + 2) % 3])) << c.what;
    }
    // Teal is already held by its green under the larger limit: left alone.
    const BMM_Color_64 teal{0x1A00, 0x9E00, 0x9900, 0};
    const BMM_Color_64 kept = Despilled(teal, blueMax);
    EXPECT_EQ(kept.r, teal.r);
    EXPECT_EQ(kept.g, teal.g);
    EXPECT_EQ(kept.b, teal.b);
}

TEST(Despill, LeavesGreysTransparentPixelsAndStrengthZeroAlone) {
    const DespillRule full = DespillRuleFor(0, 0xFFFF, 0, 1, DespillLimit::Average);
    const DespillRule none = DespillRuleFor(0, 0xFFFF, 0, 0, DespillLimit::Average);
    const BMM_Color_64 grey{0x8000, 0x8000, 0x8000, 7}, spill{0x4000, 0xF000, 0x4000, 9};
    const BMM_Color_64 a = Despilled(grey, full), b = Despilled(spill, none), c = Despilled(spill, full, 0);
    EXPECT_TRUE(a.r == grey.r && a.g == grey.g && a.b == grey.b && a.a == grey.a);
    EXPECT_TRUE(b.r == spill.r && b.g == spill.g && b.b == spill.b);
    EXPECT_TRUE(c.r == spill.r && c.g == spill.g && c.b == spill.b);
    // Half strength takes half the excess.
    const DespillRule half = DespillRuleFor(0, 0xFFFF, 0, 0.5, DespillLimit::Average);
    const BMM_Color_64 h = Despilled(spill, half);
    EXPECT_NEAR(int(h.g) - int(h.r), (0xF000 - 0x4000) / 2 - 0, 600);
}

TEST(Despill, ChannelsNearTheTopAreHeldAtOpaque) {
    const DespillRule green = DespillRuleFor(0, 0xFFFF, 0, 1, DespillLimit::Average);
    // Green is held to 0x7FFD; the grey given back would take red past the top.
    const BMM_Color_64 out = Despilled({0xFFFA, 0xFFFF, 0x0000, 0}, green);
    EXPECT_EQ(out.r, 0xFFFF);
    EXPECT_GT(out.b, 0x5000);
    EXPECT_LT(out.g, 0xFFFF);
}

TEST(Despill, AKeyBetweenPrimariesIsDespilledInItsTurnedBasis) {
    // A cyan screen: its own colour comes out grey of the same luminance, and a red subject,
    // which has none of the screen's hue, is left alone. Blue spill on a cyan screen would be
    // missed if the screen were taken as the key's largest channel alone.
    const DespillRule cyan = DespillRuleFor(0x1000, 0xC000, 0xC000, 1, DespillLimit::Max);
    ASSERT_TRUE(cyan.basis.turned);
    BMM_Color_64 screen{0x1000, 0xC000, 0xC000, 0};
    const int before = Luma(screen);
    std::uint16_t opaque = 0xFFFF;
    DespillRow(&screen, &opaque, 1, cyan);
    EXPECT_NEAR(screen.r, screen.g, 2);
    EXPECT_NEAR(screen.g, screen.b, 2);
    EXPECT_NEAR(Luma(screen), before, 2);
    BMM_Color_64 red{0xC000, 0x2000, 0x1800, 0};
    const BMM_Color_64 kept = red;
    DespillRow(&red, &opaque, 1, cyan);
    EXPECT_TRUE(red.r == kept.r && red.g == kept.g && red.b == kept.b);
    // Pixels the matte leaves out are not touched.
    BMM_Color_64 out{0x1000, 0xC000, 0xC000, 0};
    std::uint16_t none = 0;
    DespillRow(&out, &none, 1, cyan);
    EXPECT_EQ(out.g, 0xC000);
}

}  // namespace
