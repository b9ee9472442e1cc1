// Despill on tricky colours: the screen's own colour, greys, teal and magenta over a blue
// screen, strength and limit, pixels the matte leaves out, and the screen's hue kept on the
// inside of an opaque garment while spill on edges and translucent parts goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "refine/Despill.h"
#include "refine/HueAllowance.h"
#include "refine/RefineStage.h"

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

// A 60 x 40 frame over a blue screen: a 40 x 28 subject at 10, 6 with the given alpha, each of
// its pixels from `colour(depth)`, depth being how far inside the subject's edge it lies.
struct Garment {
    static constexpr int kW = 60, kH = 40;
    std::vector<BMM_Color_64> px = std::vector<BMM_Color_64>(kW * kH, BMM_Color_64{0x1E00, 0x3800, 0xC700, 0xFFFF});
    std::vector<std::uint16_t> matte = std::vector<std::uint16_t>(kW * kH, 0);
    template <class Colour>
    Garment(std::uint16_t alpha, Colour colour) {
        for (int y = 6; y < 34; ++y)
            for (int x = 10; x < 50; ++x) {
                const int depth = std::min({x - 10, 49 - x, y - 6, 33 - y});
                px[y * kW + x] = colour(depth);
                matte[y * kW + x] = alpha;
            }
    }
    std::vector<BMM_Color_64> Despilled() const {
        RefineSettings s;
        s.despill = true;
        s.despillLimit = DespillLimit::Max;
        std::vector<BMM_Color_64> out = px;
        WriteRefinedMatte(out.data(), kW, kH, KeyMatch{0x1EFF, 0x38FF, 0xC7FF, 0x08FF, 0x08FF, 0x08FF}, s, matte.data());
        return out;
    }
    static int Excess(const BMM_Color_64& p) { return int(p.b) - int(std::max(p.r, p.g)); }
};

TEST(Despill, AGarmentInTheScreensHueKeepsItInsideAndLosesItsRim) {
    // A purple cloth, its excess of blue even over it but for noise: inside, 9/10 of the least
    // excess around is kept; on the rim all of it goes, and from 2 to 6 pixels in it comes back.
    std::mt19937 rng(5);
    const Garment purple(0xFFFF, [&](int) {
        return BMM_Color_64{WORD(0x8C00 + rng() % 0x200), WORD(0x4C00 + rng() % 0x200), WORD(0xB300 + rng() % 0x200), 0xFFFF};
    });
    const auto out = purple.Despilled();
    const int inside = 20 * Garment::kW + 30, rim = 20 * Garment::kW + 10, halfway = 20 * Garment::kW + 14;
    const int least = 0xB300 - (0x8C00 + 0x200);
    EXPECT_GE(Garment::Excess(out[inside]), least * 9 / 10 - 2);
    EXPECT_LE(Garment::Excess(out[inside]), Garment::Excess(purple.px[inside]));
    EXPECT_LE(Garment::Excess(out[rim]), 1) << "the rim";
    EXPECT_GT(Garment::Excess(out[halfway]), 1);
    EXPECT_LT(Garment::Excess(out[halfway]), Garment::Excess(out[inside]));
    // What is kept stays blue's alone: red and green move together, no hue is pushed.
    EXPECT_EQ(int(out[inside].r) - int(purple.px[inside].r), int(out[inside].g) - int(purple.px[inside].g));
}

TEST(Despill, SpillFadingInwardsAndTranslucentPartsGoInFull) {
    // White cloth lit blue at its edge, less further in (uneven: not a hue of its own), and the
    // same purple as above but partly transparent: both are despilled everywhere.
    const Garment spilled(0xFFFF, [](int depth) {
        const WORD blue = WORD(0xD000 + std::max(0, 0x2800 - depth * 0x0400));
        return BMM_Color_64{0xD000, 0xCE00, blue, 0xFFFF};
    });
    const Garment veil(0xC000, [](int) { return BMM_Color_64{0x8C00, 0x4C00, 0xB300, 0xFFFF}; });
    for (const Garment* g : {&spilled, &veil}) {
        const auto out = g->Despilled();
        for (int i = 0; i < Garment::kW * Garment::kH; ++i)
            if (g->matte[i]) {
                ASSERT_LE(Garment::Excess(out[i]), 1) << "pixel " << i % Garment::kW << "," << i / Garment::kW;
            }
    }
}

TEST(Despill, HueAllowanceNeedsAnOpaqueInside) {
    // An opaque band across a 40 x 12 frame between transparent rows: 3 rows are too thin to have
    // an inside (its middle is 2 from the nearest transparent pixel), 5 are not (3 from it: a
    // quarter kept), 7 keep half; from 95 % alpha a band counts as opaque. The frame's own edge
    // is no edge of the matte, so a frame opaque all over keeps its hue everywhere.
    const DespillRule blue = DespillRuleFor(0x1EFF, 0x38FF, 0xC7FF, 1, DespillLimit::Max);
    const BMM_Color_64 purple{0x8C00, 0x4C00, 0xB300, 0xFFFF};
    const int excess = 0xB300 - 0x8C00;
    const struct {
        int w, h, bandFrom, bandRows, middleKeeps;
        std::uint16_t alpha;
    } cases[] = {{40, 12, 4, 3, 0, 0xFFFF},
                 {40, 12, 3, 5, excess * 9 / 40, 0xFFFF},
                 {40, 12, 2, 7, excess * 9 / 20, 0xFFFF},
                 {40, 12, 2, 7, excess * 9 / 20, 0xF800},  // 97 %: opaque enough
                 {40, 12, 2, 7, 0, 0xE000},                // 88 %: translucent
                 {1, 1, 0, 1, excess * 9 / 10, 0xFFFF},
                 {9, 9, 0, 9, excess * 9 / 10, 0xFFFF}};
    for (const auto& c : cases) {
        const std::vector<BMM_Color_64> px(std::size_t(c.w) * c.h, purple);
        std::vector<std::uint16_t> matte(px.size(), 0);
        for (int y = c.bandFrom; y < c.bandFrom + c.bandRows; ++y)
            for (int x = 0; x < c.w; ++x) matte[std::size_t(y) * c.w + x] = c.alpha;
        const auto keep = HueAllowance(px.data(), matte.data(), c.w, c.h, blue);
        if (c.middleKeeps == 0) {
            EXPECT_TRUE(keep.empty()) << c.w << "x" << c.h << ", " << c.bandRows << " rows: none kept";
            continue;
        }
        ASSERT_EQ(keep.size(), px.size());
        const int middle = (c.bandFrom + c.bandRows / 2) * c.w + c.w / 2;
        EXPECT_EQ(keep[middle], c.middleKeeps) << c.w << "x" << c.h << ", " << c.bandRows << " rows";
        EXPECT_EQ(*std::max_element(keep.begin(), keep.end()), c.middleKeeps) << c.w << "x" << c.h;
    }
}

TEST(Despill, HueAllowanceInRowsIsThePlainOne) {
    // Row by row against the plain whole-frame pass: opaque blobs of every size (too thin to have
    // an inside, just thick enough, reaching the frame's edges) at and around the opaque level,
    // garments of an even and an uneven excess and none, the screen between, for each limit and
    // a turned basis; the rows above the one asked for despilled as the stage does, which the
    // allowance must not read again.
    const struct {
        const char* name;
        DespillRule rule;
    } rules[] = {{"blue, larger", DespillRuleFor(0x1EFF, 0x38FF, 0xC7FF, 1, DespillLimit::Max)},
                 {"green, average", DespillRuleFor(0x33FF, 0xB8FF, 0x40FF, 0.7, DespillLimit::Average)},
                 {"cyan (turned)", DespillRuleFor(0x14FF, 0xBEFF, 0xBEFF, 1, DespillLimit::Max)}};
    const std::uint16_t alphas[] = {0xFFFF, 0xFFFF, 0xFFFF, 62259, 62258, 0xF000, 0x8000, 0};
    std::mt19937 rng(77);
    std::size_t kept = 0;
    for (const auto& r : rules)
        for (const auto& [w, h] : {std::pair{1, 1}, {1, 20}, {20, 1}, {9, 9}, {63, 17}, {65, 30}, {130, 41}}) {
            std::vector<BMM_Color_64> px(std::size_t(w) * h);
            std::vector<std::uint16_t> matte(px.size(), 0);
            for (int blob = 0; blob < 10; ++blob) {
                const int bw = 1 + int(rng() % std::max(1, w)), bh = 1 + int(rng() % std::max(1, h));
                const int x0 = int(rng() % w) - bw / 3, y0 = int(rng() % h) - bh / 3;
                const std::uint16_t a = alphas[rng() % std::size(alphas)];
                for (int y = std::max(0, y0); y < std::min(h, y0 + bh); ++y)
                    for (int x = std::max(0, x0); x < std::min(w, x0 + bw); ++x) matte[std::size_t(y) * w + x] = a;
            }
            // Regions of 24 x 14: a garment of an even excess of the screen channel, one whose
            // excess wanders, and any colour.
            const int s = r.rule.screen;
            for (std::size_t i = 0; i < px.size(); ++i) {
                const int kind = int((i % w) / 24 + (i / w) / 14) % 3;
                const int base = 0x5000 + int(rng() % 0x800);
                int c[3] = {base, base / 2, base / 3};
                c[s] = std::max(c[(s + 1) % 3], c[(s + 2) % 3]) + (kind == 0 ? 0x2000 : int(rng() % 0x3000));
                px[i] = kind == 2 ? BMM_Color_64{WORD(rng()), WORD(rng()), WORD(rng()), 0xFFFF}
                                  : BMM_Color_64{WORD(c[0]), WORD(c[1]), WORD(c[2]), 0xFFFF};
            }
            std::vector<std::uint16_t> plain = HueAllowance(px.data(), matte.data(), w, h, r.rule);
            if (plain.empty()) plain.assign(px.size(), 0);  // none kept
            kept += std::count_if(plain.begin(), plain.end(), [](std::uint16_t k) { return k != 0; });
            std::vector<BMM_Color_64> work = px;
            HueAllowanceRows rows(work.data(), matte.data(), w, h, r.rule);
            for (int y = 0; y < h; ++y) {
                const std::uint16_t* keep = rows.Row(y);
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(keep[x], plain[std::size_t(y) * w + x]) << r.name << " " << w << "x" << h << " at " << x << "," << y;
                DespillRow(work.data() + std::size_t(y) * w, matte.data() + std::size_t(y) * w, w, r.rule, keep);
            }
        }
    EXPECT_GT(kept, 500u) << "the frames keep some hue";
    // An opaque garment up to a 64-sample stretch's end, the same colour beyond it where the
    // matte is transparent: the pixels 3 and 4 in from the edge keep some hue, from windows
    // reaching into the next stretch.
    const DespillRule blue = rules[0].rule;
    const int w = 128, h = 40;
    const std::vector<BMM_Color_64> px(std::size_t(w) * h, BMM_Color_64{0x8C00, 0x4C00, 0xB300, 0xFFFF});
    std::vector<std::uint16_t> matte(px.size(), 0);
    for (int y = 10; y < 30; ++y)
        for (int x = 0; x < 64; ++x) matte[std::size_t(y) * w + x] = 0xFFFF;
    const std::vector<std::uint16_t> plain = HueAllowance(px.data(), matte.data(), w, h, blue);
    ASSERT_EQ(plain.size(), px.size());
    EXPECT_GT(plain[std::size_t(20) * w + 61], 0);
    HueAllowanceRows rows(px.data(), matte.data(), w, h, blue);
    for (int y = 0; y < h; ++y) {
        const std::uint16_t* keep = rows.Row(y);
        ASSERT_TRUE(std::equal(keep, keep + w, plain.begin() + std::ptrdiff_t(y) * w)) << "row " << y;
    }
}

TEST(Despill, AnyOpaqueExcessFindsTheOnePixel) {
    // Frames keep nothing unless some opaque pixel has an excess: the look for one, for each
    // screen and limit and a turned basis, finds a single such pixel anywhere, and none where the
    // pixel is just below the opaque level or has no excess.
    const struct {
        int r, g, b;
        DespillLimit limit;
    } keys[] = {{0xE0FF, 0x20FF, 0x30FF, DespillLimit::Max},     {0x20FF, 0xE0FF, 0x30FF, DespillLimit::Average},
                {0x1EFF, 0x38FF, 0xC7FF, DespillLimit::Max},     {0x1EFF, 0x38FF, 0xC7FF, DespillLimit::Average},
                {0x14FF, 0xBEFF, 0xBEFF, DespillLimit::Max}};
    const int w = 70, h = 9;
    for (const auto& k : keys) {
        const DespillRule rule = DespillRuleFor(k.r, k.g, k.b, 1, k.limit);
        // Grey everywhere (no excess in any basis: greys stay greys when turned), opaque.
        std::vector<BMM_Color_64> px(std::size_t(w) * h, BMM_Color_64{0x6000, 0x6000, 0x6000, 0xFFFF});
        std::vector<std::uint16_t> matte(px.size(), 0xFFFF);
        EXPECT_FALSE(AnyOpaqueExcess(px.data(), matte.data(), w, h, rule)) << k.r << "," << k.g << "," << k.b;
        for (const std::size_t at : {std::size_t(0), std::size_t(w * 4 + 63), px.size() - 1}) {
            std::vector<BMM_Color_64> one = px;
            const WORD key[3] = {WORD(k.r), WORD(k.g), WORD(k.b)};
            one[at] = {key[0], key[1], key[2], 0xFFFF};  // the key's own colour leads on its screen
            EXPECT_TRUE(AnyOpaqueExcess(one.data(), matte.data(), w, h, rule)) << "at " << at;
            std::vector<std::uint16_t> below = matte;
            below[at] = 62258;  // just under 95 %
            EXPECT_FALSE(AnyOpaqueExcess(one.data(), below.data(), w, h, rule)) << "at " << at;
        }
    }
}

// The stage's last sweep (despill and the matte's write-back in one pass, the allowance made
// from the first row that needs it) against the plain steps one after the other: DespillRow with
// the whole-frame allowance, then the alpha. For each screen, limit and strength and a turned
// basis, at widths around the 64-pixel stretches and the SIMD lanes, on spilled colours up to
// the top of the scale (the grey given back clamps), with an opaque garment in the screen's hue
// whose first row is anywhere from the frame's top to its foot (or none): the rows above it hold
// opaque pixels without an excess and partly kept spill, despilled before the allowance exists.
TEST(Despill, TheStagesSweepIsDespillRowThenTheAlpha) {
    const struct {
        const char* name;
        int r, g, b;
        double strength;
        DespillLimit limit;
    } keys[] = {{"red, larger", 0xE0FF, 0x20FF, 0x30FF, 1, DespillLimit::Max},
                {"green, average", 0x33FF, 0xB8FF, 0x40FF, 1, DespillLimit::Average},
                {"green, larger, 0.37", 0x33FF, 0xB8FF, 0x40FF, 0.37, DespillLimit::Max},
                {"blue, average, 0.8", 0x1EFF, 0x38FF, 0xC7FF, 0.8, DespillLimit::Average},
                {"blue, larger", 0x1EFF, 0x38FF, 0xC7FF, 1, DespillLimit::Max},
                {"cyan (turned)", 0x14FF, 0xBEFF, 0xBEFF, 1, DespillLimit::Max}};
    std::mt19937 rng(41);
    std::size_t kept = 0;
    for (const auto& k : keys) {
        RefineSettings settings;
        settings.despill = true;
        settings.despillStrength = k.strength;
        settings.despillLimit = k.limit;
        const KeyMatch key{k.r, k.g, k.b, 0x1CFF, 0x1CFF, 0x1CFF};
        const DespillRule rule = DespillRuleFor(k.r, k.g, k.b, k.strength, k.limit);
        const int s = rule.screen;
        for (const int w : {1, 7, 8, 9, 17, 63, 64, 65, 129, 200})
            for (const int first : {0, 1, 3, 4, 5, 6, 11, 19, 23, -1}) {  // the garment's first row; -1 none
                const int h = 24;
                std::vector<BMM_Color_64> px(std::size_t(w) * h);
                std::vector<std::uint16_t> matte(px.size());
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const std::size_t i = std::size_t(y) * w + x;
                        const int top = rng() % 4 == 0 ? 0xFFFF : 0xC000;
                        int c[3] = {int(rng() % top), int(rng() % top), int(rng() % top)};
                        const int limit = std::max(c[(s + 1) % 3], c[(s + 2) % 3]);
                        c[s] = std::min(0xFFFF, limit + int(rng() % 0x3000));  // spilled, or at its limit
                        const int pick = int(rng() % 8);
                        matte[i] = pick < 3 ? 0 : pick < 5 ? std::uint16_t(1 + rng() % 62258) : 0xFFFF;
                        if (rule.basis.turned) c[s] = int(rng() % 0x10000);
                        px[i] = {WORD(c[0]), WORD(c[1]), WORD(c[2]), WORD(rng())};
                        // Above the garment, nothing opaque has an excess (a grey has none in any basis).
                        if ((first < 0 || y < first) && matte[i] == 0xFFFF) px[i].r = px[i].g = px[i].b = WORD(c[0]);
                    }
                if (first >= 0)  // an even excess over 12 rows, or to the foot
                    for (int y = first; y < std::min(h, first + 12); ++y)
                        for (int x = 0; x < std::min(w, 40); ++x) {
                            const std::size_t i = std::size_t(y) * w + x;
                            int c[3] = {0x3000, 0x2800, 0x2C00};
                            c[s] = 0x7000;
                            px[i] = {WORD(c[0]), WORD(c[1]), WORD(c[2]), 0xFFFF};
                            matte[i] = 0xFFFF;
                        }
                std::vector<BMM_Color_64> fast = px, plain = px;
                WriteRefinedMatte(fast.data(), w, h, key, settings, matte.data());
                const std::vector<std::uint16_t> keep = HueAllowance(px.data(), matte.data(), w, h, rule);
                kept += std::size_t(std::count_if(keep.begin(), keep.end(), [](std::uint16_t v) { return v != 0; }));
                for (std::size_t i = 0; i < plain.size(); ++i) {
                    DespillRow(&plain[i], &matte[i], 1, rule, keep.empty() ? nullptr : &keep[i]);
                    plain[i].a = matte[i];
                }
                for (std::size_t i = 0; i < px.size(); ++i)
                    ASSERT_TRUE(fast[i].r == plain[i].r && fast[i].g == plain[i].g && fast[i].b == plain[i].b &&
                                fast[i].a == plain[i].a)
                        << k.name << ", width " << w << ", garment from row " << first << ": pixel " << i % w << ","
                        << i / w;
            }
    }
    EXPECT_GT(kept, 10000u) << "the garments keep some of their hue";
}

}  // namespace

