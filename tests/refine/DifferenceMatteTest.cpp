// The colour-difference key: a backing lit unevenly cleared, translucent greys keyed by how much
// of the backing shows whatever its light, opaque subjects (also darker shades of the screen's
// hue) kept at any habitual threshold, opaque textures filled and translucent ones not, the
// backing's estimate under the subject, and a key between primaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "refine/DifferenceMatte.h"
#include "refine/RefineStage.h"
#include "refine/ScreenBasis.h"

namespace {

using namespace tarnwick_refine;

KeyMatch Key(int r, int g, int b, int threshold) {
    const std::int32_t t = (threshold << 8) | 0xFF;
    return {(r << 8) | 0xFF, (g << 8) | 0xFF, (b << 8) | 0xFF, t, t, t};
}

WORD Scaled(int v8, double light) { return WORD(std::lround(std::min(65535.0, v8 * 257 * light))); }

// A green screen lit from 0.5 on the left to 1.3 on the right, 400 x 48, with patches laid over
// it: each patch's colour mixed with the backing at its alpha. The patches stay 80 pixels from
// the sides, where the backing's estimate sees the light on both sides of them.
struct Plate {
    static constexpr int kWidth = 400, kHeight = 48;
    std::vector<BMM_Color_64> px = std::vector<BMM_Color_64>(kWidth * kHeight);
    const int key[3] = {51, 183, 63};
    double Light(int x) const { return 0.5 + 0.8 * x / (kWidth - 1); }
    Plate() {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                px[y * kWidth + x] = {Scaled(key[0], Light(x)), Scaled(key[1], Light(x)), Scaled(key[2], Light(x)), 0xFFFF};
    }
    // A square of side 8 at x0, 20: colour (8-bit) at alpha a over the backing.
    void Patch(int x0, const int colour[3], double a) {
        for (int y = 20; y < 28; ++y)
            for (int x = x0; x < x0 + 8; ++x) {
                BMM_Color_64& p = px[y * kWidth + x];
                WORD* c[3] = {&p.r, &p.g, &p.b};
                for (int k = 0; k < 3; ++k) *c[k] = WORD(std::lround(a * colour[k] * 257 + (1 - a) * *c[k]));
            }
    }
    double AlphaAt(const std::vector<std::uint16_t>& m, int x0) const { return m[24 * kWidth + x0 + 4] / 65535.0; }
};

TEST(DifferenceMatte, ClearsAnUnevenBackingAndKeysTranslucencyWhateverTheLight) {
    Plate p;
    const int grey[3] = {230, 228, 222}, red[3] = {200, 40, 30};
    p.Patch(80, grey, 0.5);   // where the backing is dark
    p.Patch(312, grey, 0.5);  // where it is bright
    p.Patch(140, grey, 0.25);
    p.Patch(200, grey, 0.75);
    p.Patch(260, red, 1.0);
    const auto m = DifferenceMatte(p.px.data(), p.kWidth, p.kHeight, Key(51, 183, 63, 8), 0.3, 2.0);
    for (int y : {0, 10, 40, 47})
        for (int x : {0, 30, 100, 230, 399}) EXPECT_EQ(m[y * p.kWidth + x], 0) << "backing at " << x << "," << y;
    const double dark = p.AlphaAt(m, 80), bright = p.AlphaAt(m, 312);
    EXPECT_GT(dark, 0.4);
    EXPECT_LT(dark, 0.9);
    // The backing's light is estimated under each patch, so the same veil keys alike on both
    // sides (a fixed key's colour difference would call the dark side half as transparent).
    EXPECT_NEAR(dark, bright, 0.08);
    EXPECT_LT(p.AlphaAt(m, 140), p.AlphaAt(m, 200) - 0.2);
    EXPECT_GT(p.AlphaAt(m, 140), 0.1);
    EXPECT_EQ(m[24 * p.kWidth + 264], 0xFFFF) << "an opaque red subject";
}

TEST(DifferenceMatte, KeepsADarkerShadeOfTheScreensHue) {
    // A darker, greyer green (as a shirt in the screen's hue): the colour difference alone
    // would call it half transparent; its chroma says it is not backing.
    Plate p;
    const int shade[3] = {70, 120, 75};
    p.Patch(200, shade, 1.0);
    const auto m = DifferenceMatte(p.px.data(), p.kWidth, p.kHeight, Key(51, 183, 63, 8), 0.3, 2.0);
    EXPECT_GT(p.AlphaAt(m, 200), 0.95);
}

TEST(DifferenceMatte, HabitualThresholdsKeepDarkSubjects) {
    // Wide thresholds are wide at every brightness the light range allows: at 28 a dark grey cloth
    // and a darker shade of the screen's hue lie within them of a dimmed key. Only pixels whose
    // lead agrees with the key's are taken as backing, so the threshold does not decide.
    const int darkCloth[3] = {26, 23, 23}, shade[3] = {60, 125, 70}, grey[3] = {230, 228, 222};
    std::vector<double> veil;
    for (int threshold : {8, 16, 28, 40}) {
        Plate p;
        p.Patch(100, darkCloth, 1.0);
        p.Patch(200, shade, 1.0);
        p.Patch(300, grey, 0.5);
        const auto m = DifferenceMatte(p.px.data(), p.kWidth, p.kHeight, Key(51, 183, 63, threshold), 0.3, 2.0);
        EXPECT_EQ(m[24 * p.kWidth + 104], 0xFFFF) << "dark cloth, threshold " << threshold;
        EXPECT_GT(p.AlphaAt(m, 200), 0.95) << "a shade of the screen's hue, threshold " << threshold;
        for (int x : {0, 50, 160, 250, 399}) EXPECT_EQ(m[10 * p.kWidth + x], 0) << "backing at " << x;
        veil.push_back(p.AlphaAt(m, 300));
    }
    EXPECT_NEAR(*std::min_element(veil.begin(), veil.end()), *std::max_element(veil.begin(), veil.end()), 0.02);
    // Thresholds tighter than 8 (the filter's default is 2) count as 8: with noise of +-1000 on
    // the backing, 2 (767 on the 16-bit scale) would see next to none of it.
    Plate p;
    p.Patch(300, grey, 0.5);
    std::mt19937 rng(2);
    for (BMM_Color_64& px : p.px)
        for (WORD* c : {&px.r, &px.g, &px.b}) *c = WORD(std::clamp<int>(*c + int(rng() % 2001) - 1000, 0, 65535));
    for (int threshold : {0, 2, 7})
        EXPECT_EQ(DifferenceMatte(p.px.data(), p.kWidth, p.kHeight, Key(51, 183, 63, threshold), 0.3, 2.0),
                  DifferenceMatte(p.px.data(), p.kWidth, p.kHeight, Key(51, 183, 63, 8), 0.3, 2.0))
            << "threshold " << threshold;
}

// Columns of two colours in turn over the plate's rows 16..31, from x0 for `width` pixels, each
// at its own alpha over the backing.
void Columns(Plate& p, int x0, int width, const int a[3], double alphaA, const int b[3], double alphaB, int period) {
    for (int y = 16; y < 32; ++y)
        for (int x = x0; x < x0 + width; ++x) {
            const bool first = (x - x0) % period == 0;
            const int* colour = first ? a : b;
            const double alpha = first ? alphaA : alphaB;
            BMM_Color_64& px = p.px[y * p.kWidth + x];
            WORD* c[3] = {&px.r, &px.g, &px.b};
            for (int k = 0; k < 3; ++k) *c[k] = WORD(std::lround(alpha * colour[k] * 257 + (1 - alpha) * *c[k]));
        }
}

TEST(DifferenceMatte, OpaqueTexturesAreFilledAndTranslucentOnesAreNot) {
    // Under 4:2:0 the cloth between a shirt's stripes reads as partly transparent (here: a white
    // at 55 % over the backing) between stripes the colour calls opaque. Such a texture,
    // opaque somewhere in every 3 x 3 and nowhere near the backing, is taken as opaque; a weave
    // that reaches down towards the backing (a veil's), or opaque strands with the backing between
    // them, keep their partial alpha.
    const int red[3] = {200, 40, 30}, white[3] = {235, 235, 230};
    Plate p;
    Columns(p, 90, 24, red, 1.0, white, 0.55, 3);    // the striped shirt
    Columns(p, 190, 24, white, 0.8, white, 0.15, 2);  // a weave, its thick threads read as opaque
    Columns(p, 290, 24, red, 1.0, white, 0.0, 4);     // strands with the backing between them
    const auto m = DifferenceMatte(p.px.data(), p.kWidth, p.kHeight, Key(51, 183, 63, 8), 0.3, 2.0);
    const auto at = [&](int x) { return m[24 * p.kWidth + x] / 65535.0; };
    Plate cloth;
    Columns(cloth, 90, 24, white, 0.55, white, 0.55, 1);
    const auto plain = DifferenceMatte(cloth.px.data(), cloth.kWidth, cloth.kHeight, Key(51, 183, 63, 8), 0.3, 2.0);
    ASSERT_LT(plain[24 * cloth.kWidth + 100], 0xF000) << "the cloth alone reads as partly transparent";
    for (int x = 94; x < 110; ++x) EXPECT_EQ(at(x), 1.0) << "shirt at " << x;
    EXPECT_EQ(at(200), 1.0) << "the weave's thick threads";
    EXPECT_LT(at(201), 0.4) << "the weave's thin threads";
    for (int x = 293; x < 310; x += 4) EXPECT_EQ(at(x), 0.0) << "backing between strands at " << x;
}

TEST(DifferenceMatte, BackingPlateIsTheBackingUnderTheSubject) {
    // A flat backing with an opaque hole in the middle: the plate is the backing's colour
    // everywhere, also inside the hole. With no backing at all it is the key.
    const int w = 37, h = 23;  // not whole blocks
    const BMM_Color_64 backing{9000, 40000, 11000, 0xFFFF};
    std::vector<BMM_Color_64> px(w * h, backing);
    std::vector<std::uint16_t> matte(w * h, 0);  // 0: backing
    for (int y = 8; y < 15; ++y)
        for (int x = 12; x < 25; ++x) px[y * w + x] = {60000, 1000, 1000, 0xFFFF}, matte[y * w + x] = 0xFFFF;
    const KeyMatch key = Key(51, 183, 63, 8);
    const BackingPlate plate(px.data(), matte.data(), w, h, key);
    for (const auto& [x, y] : {std::pair{0, 0}, {18, 11}, {w - 1, h - 1}, {w - 1, 0}}) {
        double b[3];
        plate.At(x, y, b);
        EXPECT_NEAR(b[0], 9000, 1e-6) << x << "," << y;
        EXPECT_NEAR(b[1], 40000, 1e-6) << x << "," << y;
        EXPECT_NEAR(b[2], 11000, 1e-6) << x << "," << y;
    }
    const BackingPlate none(px.data(), std::vector<std::uint16_t>(w * h, 1).data(), w, h, key);
    double b[3];
    none.At(5, 0, b);
    EXPECT_NEAR(b[1], key.keyG, 1e-6);
}

TEST(DifferenceMatte, OddSizesAndOnePixel) {
    for (const auto& [w, h] : {std::pair{1, 1}, {1, 9}, {9, 1}, {17, 3}}) {
        std::vector<BMM_Color_64> px(w * h, BMM_Color_64{13107, 47031, 16191, 0xFFFF});
        px[0] = {60000, 60000, 60000, 0xFFFF};
        const auto m = DifferenceMatte(px.data(), w, h, Key(51, 183, 63, 8), 0.3, 2.0);
        ASSERT_EQ(m.size(), std::size_t(w * h));
        EXPECT_EQ(m[0], 0xFFFF) << w << "x" << h;
        EXPECT_EQ(m, DifferenceMatteReference(px.data(), w, h, Key(51, 183, 63, 8), 0.3, 2.0));
        if (w * h > 1) {
            EXPECT_EQ(m.back(), 0) << w << "x" << h;
        }
    }
}

TEST(DifferenceMatte, IsItsReferenceOnNoisyFramesOfEverySize) {
    // Backing with noise around the thresholds, specks of it inside subjects, stripes and partly
    // transparent patches, so the agreeing neighbours and the texture fill (row by row, with rings
    // of rows) meet every case at the frame's edges and corners; a green key, a cyan one (turned)
    // and a grey one (no lead: the box alone).
    std::mt19937 rng(11);
    const KeyMatch keys[] = {Key(51, 183, 63, 8), Key(20, 180, 190, 28), Key(128, 128, 128, 40)};
    for (const KeyMatch& key : keys)
        for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {3, 3}, {1, 7}, {7, 1}, {2, 9}, {9, 2}, {33, 17}, {64, 40}}) {
            std::vector<BMM_Color_64> px(std::size_t(w) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double light = 0.6 + 0.8 * x / std::max(1, w - 1);
                    auto n = [&](int v) { return WORD(std::clamp<long>(std::lround(v * light) + long(rng() % 1400) - 700, 0, 65535)); };
                    BMM_Color_64 p{n(key.keyR), n(key.keyG), n(key.keyB), 0xFFFF};
                    const bool inside = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < w * h / 6;
                    if (inside && rng() % 8 != 0) {
                        const double a = (x % 3 == 0) ? 1.0 : 0.35 + (rng() % 60) / 100.0;
                        p.r = WORD(a * 52000 + (1 - a) * p.r), p.g = WORD(a * 50000 + (1 - a) * p.g),
                        p.b = WORD(a * 30000 + (1 - a) * p.b);
                    }
                    px[std::size_t(y) * w + x] = p;
                }
            EXPECT_EQ(DifferenceMatte(px.data(), w, h, key, 0.3, 2.0), DifferenceMatteReference(px.data(), w, h, key, 0.3, 2.0))
                << w << "x" << h << ", key " << key.keyR << "," << key.keyG << "," << key.keyB;
        }
}

TEST(DifferenceMatte, TheStageUsesItWhenAsked) {
    Plate p;
    const int grey[3] = {230, 228, 222};
    p.Patch(200, grey, 0.5);
    RefineSettings s;
    s.distance = KeyDistance::Difference;
    s.lightLo = 0.3, s.lightHi = 2.0;
    EXPECT_TRUE(s.ChangesKey());
    const KeyMatch key = Key(51, 183, 63, 8);
    EXPECT_EQ(KeyMatte(p.px.data(), p.kWidth, p.kHeight, key, s),
              DifferenceMatte(p.px.data(), p.kWidth, p.kHeight, key, 0.3, 2.0));
}

// The fast path against the reference, bit for bit, with each width of SIMD lanes: frames of a
// backing lit unevenly with noise, a subject with a soft rim, and pixels around the fast path's
// shortcuts: screen leads either side of where the colour difference turns opaque (about 30 %
// of the backing's), a lead of 0, and colours whose alpha falls near a half step.
std::vector<BMM_Color_64> TrickyFrame(int w, int h, const KeyMatch& k, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<BMM_Color_64> px(std::size_t(w) * h);
    const double key[3] = {double(k.keyR), double(k.keyG), double(k.keyB)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double light = 0.55 + 0.8 * x / std::max(1, w - 1);
            WORD c[3];
            for (int ch = 0; ch < 3; ++ch)
                c[ch] = WORD(std::clamp(key[ch] * light + double(int(rng() % 1400) - 700), 0.0, 65535.0));
            px[std::size_t(y) * w + x] = {c[0], c[1], c[2], 0xFFFF};
        }
    // A third of the pixels something else: leads near 30 % of the backing's and near 0, greys,
    // darker shades of the screen's hue, and any colour.
    const int s = k.keyG >= k.keyR && k.keyG >= k.keyB ? 1 : (k.keyB >= k.keyR ? 2 : 0);
    for (std::size_t i = 0; i < px.size(); ++i) {
        if (rng() % 3) continue;
        WORD c[3] = {px[i].r, px[i].g, px[i].b};
        const int other = std::max(c[(s + 1) % 3], c[(s + 2) % 3]);
        const int backingLead = int(key[s]) - int(std::max(key[(s + 1) % 3], key[(s + 2) % 3]));
        switch (rng() % 5) {
        case 0: c[s] = WORD(std::clamp(other + int(0.3 * backingLead * (0.5 + 0.8 * (i % w) / w)) + int(rng() % 61) - 30, 0, 65535)); break;
        case 1: c[s] = WORD(std::clamp(other + int(rng() % 5) - 2, 0, 65535)); break;
        case 2: c[0] = c[1] = c[2] = WORD(rng()); break;
        case 3: for (WORD& v : c) v = WORD(v * (rng() % 100) / 100); break;
        default: for (WORD& v : c) v = WORD(rng()); break;
        }
        px[i] = {c[0], c[1], c[2], 0xFFFF};
    }
    return px;
}

void ExpectFastAsReference(const std::vector<BMM_Color_64>& px, int w, int h, const KeyMatch& k, double lo, double hi) {
    const std::vector<std::uint16_t> plain = DifferenceMatteReference(px.data(), w, h, k, lo, hi);
    for (auto lanes : {LightMatte::Lanes::Plain, LightMatte::Lanes::Avx2, LightMatte::Lanes::Avx512}) {
        std::vector<std::uint16_t> fast(px.size() + 1, 0xABCD);
        DifferenceMatteInto(px.data(), w, h, k, lo, hi, fast.data(), lanes);
        for (std::size_t i = 0; i < px.size(); ++i)
            ASSERT_EQ(fast[i], plain[i]) << w << "x" << h << " pixel " << i % w << "," << i / w << " colour "
                                         << px[i].r << "," << px[i].g << "," << px[i].b << " lanes " << int(lanes);
        EXPECT_EQ(fast.back(), 0xABCD) << "wrote past the matte";
    }
}

TEST(DifferenceMatte, FastPathIsItsReferenceBitForBit) {
    const struct {
        const char* name;
        KeyMatch key;
    } keys[] = {{"green", Key(51, 183, 63, 8)},
                {"blue", Key(30, 56, 198, 20)},
                {"cyan (a turned basis)", Key(20, 190, 190, 10)},
                {"yellow-green (turned)", Key(140, 220, 16, 12)},
                {"black", {0, 0, 0, 0x10FF, 0x10FF, 0x10FF}},
                {"threshold 0", Key(51, 183, 63, 0)}};
    const std::pair<double, double> ranges[] = {{0.3, 2.0}, {1.0, 1.0}, {0.8, 1.1}};
    unsigned seed = 1;
    for (const auto& k : keys)
        for (const auto& [lo, hi] : ranges)
            for (const auto& [w, h] : {std::pair{1, 1}, {1, 19}, {2, 3}, {7, 9}, {63, 10}, {64, 8}, {65, 17}, {129, 12},
                                       {200, 33}, {300, 6}}) {
                SCOPED_TRACE(k.name);
                ExpectFastAsReference(TrickyFrame(w, h, k.key, seed++), w, h, k.key, lo, hi);
            }
}

TEST(DifferenceMatte, FastPathAtTheOpaqueShortcutsMargin) {
    // A flat backing on the key's line (its lead the same everywhere, so the shortcut's bound is
    // as tight as it gets) and, across the middle rows, the backing darkened to 25 .. 35 % of
    // itself, the screen channel a unit or two either way: the colour difference alone turns
    // opaque at 30 % of the backing's lead, and the other terms stay below it there. (The light
    // range starts above 35 %, so none of them is surely backing.)
    const KeyMatch k = Key(51, 183, 63, 8);
    const int w = 1500, h = 16;
    const BMM_Color_64 backing{13107, 47031, 16191, 0xFFFF};
    std::vector<BMM_Color_64> px(std::size_t(w) * h, backing);
    for (int x = 0; x < w; ++x) {
        const double t = 0.25 + 0.1 * x / w;
        for (int y = 7; y < 10; ++y)
            px[std::size_t(y) * w + x] = {WORD(std::lround(t * backing.r)), WORD(std::lround(t * backing.g) + y - 8),
                                          WORD(std::lround(t * backing.b)), 0xFFFF};
    }
    const auto m = DifferenceMatteReference(px.data(), w, h, k, 0.5, 2.0);
    int opaque = 0, partial = 0;
    for (int x = 0; x < w; ++x) (m[std::size_t(8) * w + x] == 0xFFFF ? opaque : partial) += 1;
    EXPECT_GT(opaque, 100) << "the row crosses where the colour difference turns opaque";
    EXPECT_GT(partial, 100);
    ExpectFastAsReference(px, w, h, k, 0.5, 2.0);
}

TEST(DifferenceMatte, PlateFromRowSumsIsThePlainOne) {
    // The fast path gathers the backing's sums a row at a time; the plate it makes is the plain
    // one's at every pixel, to the bit, on sizes that are not whole blocks.
    std::mt19937 rng(9);
    const KeyMatch key = Key(51, 183, 63, 8);
    for (const auto& [w, h] : {std::pair{1, 1}, {5, 3}, {8, 8}, {37, 23}, {150, 41}}) {
        std::vector<BMM_Color_64> px(std::size_t(w) * h);
        std::vector<std::uint16_t> matte(px.size());
        for (std::size_t i = 0; i < px.size(); ++i) {
            px[i] = {WORD(rng()), WORD(rng()), WORD(rng()), WORD(rng())};
            matte[i] = rng() % 3 ? 0 : WORD(rng());
        }
        const BackingPlate plain(px.data(), matte.data(), w, h, key);
        BackingPlate::Sums sums(w, h);
        for (int y = 0; y < h; ++y) sums.AddRow(y, px.data() + std::size_t(y) * w, matte.data() + std::size_t(y) * w);
        for (auto lanes : {LightMatte::Lanes::Plain, LightMatte::Lanes::Avx2, LightMatte::Lanes::Avx512}) {
            const BackingPlate fast(sums, key, lanes);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double a[3], b[3];
                    plain.At(x, y, a);
                    fast.At(x, y, b);
                    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << w << "x" << h << " at " << x << "," << y;
                }
        }
    }
}

const std::pair<int, int> kStepSizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 5}, {63, 4}, {64, 3}, {65, 5}, {129, 7}, {257, 4}, {520, 3}};
constexpr LightMatte::Lanes kEveryLanes[] = {LightMatte::Lanes::Plain, LightMatte::Lanes::Avx2, LightMatte::Lanes::Avx512};

TEST(DifferenceMatte, BackingThatAgreesInRowsIsItsReference) {
    // Backing at brightnesses across the light range, its screen channel lowered to about where
    // the lead stops agreeing with the key's (85 % of it at that brightness, give or take a unit
    // or two, where the float test leaves it to the doubles), so about half of each pixel's
    // neighbours agree; some pixels not backing at all; at the frame's edges and corners, and
    // either side of the 64- and 256-pixel stretches the fast path skips.
    const struct {
        const char* name;
        KeyMatch key;
    } keys[] = {{"green", Key(51, 183, 63, 8)},
                {"cyan (turned)", Key(20, 190, 190, 10)},
                {"grey (no lead)", Key(128, 128, 128, 10)},
                {"black", {0, 0, 0, 0x10FF, 0x10FF, 0x10FF}}};
    std::mt19937 rng(12);
    for (const auto& k : keys)
        for (const auto& [w, h] : kStepSizes) {
            const ScreenBasis basis = ScreenBasisFor(k.key.keyR, k.key.keyG, k.key.keyB);
            const double K[3] = {double(k.key.keyR), double(k.key.keyG), double(k.key.keyB)};
            const double keyLead = ScreenLead(basis, K);
            std::vector<BMM_Color_64> px(std::size_t(w) * h);
            std::vector<std::uint16_t> matte(px.size());
            for (std::size_t i = 0; i < px.size(); ++i) {
                const double s = 0.4 + 1.4 * (rng() % 1000) / 1000.0;
                double c[3] = {s * K[0], s * K[1], s * K[2]};
                // Lowering the screen channel lowers the lead by as much (in a turned basis, by
                // its share of the turn).
                const double lower = 0.15 * s * keyLead + double(int(rng() % 7) - 3) + (rng() % 2) * 0.5;
                c[basis.screen] -= lower;
                if (rng() % 4 == 0) c[basis.screen] -= double(rng() % 4000);
                px[i] = {WORD(std::clamp(std::lround(c[0]), 0L, 65535L)), WORD(std::clamp(std::lround(c[1]), 0L, 65535L)),
                         WORD(std::clamp(std::lround(c[2]), 0L, 65535L)), 0xFFFF};
                matte[i] = rng() % 6 == 0 ? 0xFFFF : 0;
                // A subject across a whole stretch of 256 on the second row, which the fast path
                // skips.
                if (i / w == 1 && i % w < 256) matte[i] = 0xFFFF;
            }
            std::vector<std::uint16_t> plain = matte;
            KeepBackingThatAgreesReference(px.data(), w, h, k.key, 0.3, 2.0, plain.data());
            for (auto lanes : kEveryLanes) {
                std::vector<std::uint16_t> fast = matte;
                KeepBackingThatAgreesInRows(px.data(), w, h, k.key, 0.3, 2.0, fast.data(), lanes);
                ASSERT_EQ(fast, plain) << k.name << " " << w << "x" << h << " lanes " << int(lanes);
            }
        }
}

TEST(DifferenceMatte, TextureFillInRowsIsItsReference) {
    // Mattes of patches whose values sit on the fill's margins (opaque from 64880, rising from
    // 19661 to 32768) and anywhere, patches of all 0 and all opaque between them, so stretches are
    // skipped and not; the two passes, at the edges and on one-pixel frames.
    const std::uint16_t margins[] = {0, 1, 19660, 19661, 19662, 26000, 32767, 32768, 32769, 64879, 64880, 64881, 65534, 65535};
    std::mt19937 rng(21);
    auto sizes = std::vector<std::pair<int, int>>(std::begin(kStepSizes), std::end(kStepSizes));
    sizes.push_back({200, 40});
    for (const auto& [w, h] : sizes)
        for (int round = 0; round < 6; ++round) {
            std::vector<std::uint16_t> matte(std::size_t(w) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int patch = (x / 7 + y / 5 * 3 + round) % 4;
                    std::uint16_t& m = matte[std::size_t(y) * w + x];
                    m = patch == 0 ? 0 : patch == 1 ? 0xFFFF : patch == 2 ? margins[rng() % std::size(margins)] : WORD(rng());
                }
            std::vector<std::uint16_t> plain = matte;
            FillOpaqueTextureReference(plain.data(), w, h);
            for (auto lanes : kEveryLanes) {
                std::vector<std::uint16_t> fast = matte;
                FillOpaqueTextureInRows(fast.data(), w, h, lanes);
                ASSERT_EQ(fast, plain) << w << "x" << h << " round " << round << " lanes " << int(lanes);
            }
            if (round == 0 && w == 200) {
                EXPECT_NE(plain, matte) << "the fill changes something";
            }
        }
}

TEST(DifferenceMatte, RoundAlphaIsLround) {
    // Either side of every half step, at the ends, and anywhere.
    std::vector<double> as = {0.0, -0.0, 1.0, 0.5 / 65535, 1 - 0.5 / 65535};
    for (int v = 0; v < 65535; ++v) {
        const double half = (v + 0.5) / 65535;
        as.insert(as.end(), {half, std::nextafter(half, 0.0), std::nextafter(half, 1.0), double(v) / 65535});
    }
    std::mt19937_64 rng(4);
    for (int i = 0; i < 100000; ++i) as.push_back(std::uniform_real_distribution<double>(0, 1)(rng));
    for (double a : as) ASSERT_EQ(RoundAlpha(a), std::lround(a * 65535.0)) << a;
}

TEST(ScreenBasis, KeysNearAPrimaryAreNotTurned) {
    const struct {
        int r, g, b, screen;
    } cases[] = {{0x33FF, 0xB8FF, 0x40FF, 1}, {0x1EFF, 0x38FF, 0xC7FF, 2}, {0xFFFF, 0x2000, 0x1000, 0}, {0, 0xFFFF, 0, 1}};
    for (const auto& c : cases) {
        const ScreenBasis b = ScreenBasisFor(c.r, c.g, c.b);
        EXPECT_FALSE(b.turned) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(b.screen, c.screen);
    }
    EXPECT_FALSE(ScreenBasisFor(0x8000, 0x8000, 0x8000).turned) << "a grey key";
}

TEST(ScreenBasis, AKeyBetweenPrimariesIsTurnedOntoOne) {
    // Cyan and a yellow-green: turned so the key's other two channels are equal (its hue on a
    // primary), greys left where they are.
    for (const auto& k : {std::array<int, 3>{0x1000, 0xC000, 0xC000}, std::array<int, 3>{0x9000, 0xE000, 0x1000}}) {
        const ScreenBasis b = ScreenBasisFor(k[0], k[1], k[2]);
        ASSERT_TRUE(b.turned);
        const double in[3] = {double(k[0]), double(k[1]), double(k[2])};
        double v[3], back[3];
        IntoBasis(b, in, v);
        const int s = b.screen;
        EXPECT_NEAR(v[(s + 1) % 3], v[(s + 2) % 3], 1e-6);
        EXPECT_GT(v[s], v[(s + 1) % 3]);
        EXPECT_GT(ScreenLead(b, in), 0);
        OutOfBasis(b, v, back);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], in[c], 1e-6);
        const double grey[3] = {30000, 30000, 30000};
        IntoBasis(b, grey, v);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(v[c], 30000, 1e-6);
    }
}

}  // namespace
