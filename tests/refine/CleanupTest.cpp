// Despeckle, grow, shrink and feather against their plain references on random and hand-made
// mattes of awkward sizes, and the garbage and holdout masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "refine/Despeckle.h"
#include "refine/Despill.h"
#include "refine/DifferenceMatte.h"
#include "refine/DiscMorphology.h"
#include "refine/Feather.h"
#include "refine/HueAllowance.h"
#include "refine/MatteMasks.h"
#include "refine/RefineStage.h"
#include "refine/SoftMatte.h"

namespace {

using namespace tarnwick_refine;
using Matte = std::vector<std::uint16_t>;

// Blobs and specks with soft values around them: what a keyed matte looks like.
Matte RandomMatte(int w, int h, unsigned seed, int density) {
    std::mt19937 rng(seed);
    Matte m(std::size_t(w) * h);
    for (auto& v : m) {
        const int r = int(rng() % 100);
        v = r < density ? 0xFFFF : r < density + 5 ? std::uint16_t(rng()) : 0;
    }
    return m;
}

const struct Size {
    int w, h;
} kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {7, 5}, {16, 3}, {33, 17}, {64, 40}};

TEST(Despeckle, MatchesTheFloodFillReference) {
    for (const Size& s : kSizes)
        for (int density : {10, 50, 90})
            for (int n : {0, 2, 3, 5, 20, 1000}) {
                Matte fast = RandomMatte(s.w, s.h, unsigned(s.w * 31 + density), density), plain = fast;
                Despeckle(fast.data(), s.w, s.h, n);
                DespeckleReference(plain.data(), s.w, s.h, n);
                ASSERT_EQ(fast, plain) << s.w << "x" << s.h << " density " << density << " n " << n;
            }
}

TEST(Despeckle, RemovesIslandsFillsHolesAndJoinsDiagonals) {
    // 8 x 6: a 2-pixel island, a 1-pixel hole in a large block, and two diagonal pixels that
    // form one region of 2.
    const char* rows[] = {
        "##......",
        "........",
        "...#####",
        "#..##.##",
        ".#.#####",
        "...#####",
    };
    Matte m;
    for (const char* r : rows)
        for (const char* c = r; *c; ++c) m.push_back(*c == '#' ? 0xFFFF : 0);
    Despeckle(m.data(), 8, 6, 3);
    const char* want[] = {
        "........",
        "........",
        "...#####",
        "...#####",
        "...#####",
        "...#####",
    };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(m[y * 8 + x], want[y][x] == '#' ? 0xFFFF : 0) << x << "," << y;
}

// Mattes whose rows are often of one value (all transparent, all opaque, one soft value) between
// rows of specks, regions meeting only at a corner across rows, and runs at the frame's edges:
// where the run labelling and the feather's skipped rows could go wrong.
Matte StripedMatte(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    Matte m = RandomMatte(w, h, seed, 45);
    for (int y = 0; y < h; ++y) {
        const int kind = int(rng() % 5);
        if (kind > 2) continue;
        const std::uint16_t v = kind == 0 ? 0 : kind == 1 ? 0xFFFF : 0x8000;
        std::fill(m.begin() + std::size_t(y) * w, m.begin() + std::size_t(y + 1) * w, v);
    }
    return m;
}

TEST(Despeckle, RunLabellingMatchesTheReferenceOnRowsOfOneSide) {
    const Size sizes[] = {{1, 30}, {30, 1}, {2, 40}, {40, 2}, {257, 9}, {64, 64}};
    for (const Size& s : sizes)
        for (unsigned seed = 0; seed < 6; ++seed)
            for (int n : {2, 4, 30, 5000}) {
                Matte fast = StripedMatte(s.w, s.h, seed * 13 + unsigned(s.w)), plain = fast;
                Despeckle(fast.data(), s.w, s.h, n);
                DespeckleReference(plain.data(), s.w, s.h, n);
                ASSERT_EQ(fast, plain) << s.w << "x" << s.h << " seed " << seed << " n " << n;
            }
    // A staircase of single pixels down to the right edge and one down to the left: each a
    // region of 8 joined only at corners, kept at 8 and turned over at 9.
    for (int n : {8, 9}) {
        Matte m(8 * 8, 0);
        for (int i = 0; i < 8; ++i) m[std::size_t(i) * 8 + i] = 0xFFFF;
        Matte plain = m;
        Despeckle(m.data(), 8, 8, n);
        DespeckleReference(plain.data(), 8, 8, n);
        ASSERT_EQ(m, plain) << n;
        EXPECT_EQ(m[7 * 8 + 7], n == 8 ? 0xFFFF : 0);
    }
}

TEST(Feather, MatchesTheReferenceWithRowsOfOneValueAndHugeBoxes) {
    const Size sizes[] = {{1, 20}, {20, 1}, {33, 17}, {5, 3}};
    // Radius 40000 is a box wider than the fast division's range, on small frames.
    for (const Size& s : sizes)
        for (int r : {1, 4, 10, 40000})
            for (unsigned seed = 0; seed < 3; ++seed) {
                Matte a = StripedMatte(s.w, s.h, seed + unsigned(r)), b = a;
                Feather(a.data(), s.w, s.h, r);
                FeatherReference(b.data(), s.w, s.h, r);
                ASSERT_EQ(a, b) << "feather " << r << " on " << s.w << "x" << s.h << " seed " << seed;
            }
    // Nearly opaque mattes put the box sums at the top of their range, where a division by a
    // multiply is the first to go wrong, for box widths on either side of powers of two.
    std::mt19937 rng(41);
    for (int r = 1; r <= 70; ++r) {
        Matte a(std::size_t(19) * 23);
        for (auto& v : a) v = std::uint16_t(0xFFFF - rng() % (rng() % 3 == 0 ? 0x2000 : 3));
        Matte b = a;
        Feather(a.data(), 19, 23, r);
        FeatherReference(b.data(), 19, 23, r);
        ASSERT_EQ(a, b) << "feather " << r << " near opaque";
    }
}

TEST(DiscMorphology, DistancesAreExact) {
    for (const Size& s : kSizes) {
        std::mt19937 rng(unsigned(s.w * s.h));
        std::vector<std::uint8_t> seed(std::size_t(s.w) * s.h);
        for (auto& v : seed) v = rng() % 23 == 0;
        const auto d = SquaredDistances(seed, s.w, s.h);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                long long best = -1;
                for (int j = 0; j < s.h; ++j)
                    for (int i = 0; i < s.w; ++i)
                        if (seed[std::size_t(j) * s.w + i]) {
                            const long long e = (long long)(x - i) * (x - i) + (long long)(y - j) * (y - j);
                            if (best < 0 || e < best) best = e;
                        }
                if (best >= 0) ASSERT_EQ(d[std::size_t(y) * s.w + x], best) << x << "," << y;
                else ASSERT_GT(d[std::size_t(y) * s.w + x], 1LL << 30);
            }
    }
}

TEST(DiscMorphology, GrowAndShrinkMatchTheDiscReference) {
    for (const Size& s : kSizes)
        for (int density : {3, 50, 97})
            for (int r : {1, 2, 3, 5, 8}) {
                const Matte start = RandomMatte(s.w, s.h, unsigned(s.w + 7 * r + density), density);
                Matte a = start, b = start;
                Grow(a.data(), s.w, s.h, r);
                GrowReference(b.data(), s.w, s.h, r);
                ASSERT_EQ(a, b) << "grow " << r << " on " << s.w << "x" << s.h;
                a = b = start;
                Shrink(a.data(), s.w, s.h, r);
                ShrinkReference(b.data(), s.w, s.h, r);
                ASSERT_EQ(a, b) << "shrink " << r << " on " << s.w << "x" << s.h;
            }
}

TEST(DiscMorphology, GrowIsADiscNotASquare) {
    Matte m(21 * 21, 0);
    m[10 * 21 + 10] = 0xFFFF;
    Grow(m.data(), 21, 21, 5);
    EXPECT_EQ(m[10 * 21 + 15], 0xFFFF);  // distance 5
    EXPECT_EQ(m[13 * 21 + 14], 0xFFFF);  // 3,4: 5
    EXPECT_EQ(m[14 * 21 + 14], 0);       // 4,4: 5.66
    EXPECT_EQ(m[10 * 21 + 16], 0);
}

TEST(Feather, MatchesTheSummedReference) {
    for (const Size& s : kSizes)
        for (int r : {1, 2, 3, 10, 40}) {
            Matte a = RandomMatte(s.w, s.h, unsigned(s.h + r), 40), b = a;
            Feather(a.data(), s.w, s.h, r);
            FeatherReference(b.data(), s.w, s.h, r);
            ASSERT_EQ(a, b) << "feather " << r << " on " << s.w << "x" << s.h;
        }
}

// A keyed matte's shape: flat backing and subject, soft-rimmed discs, rectangles on and off the
// 64-column chunks the fast path compares rows by, lone pixels in flat areas, a noisy band.
Matte BlobMatte(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    Matte m(std::size_t(w) * h, 0);
    for (int d = 0; d < 3; ++d) {
        const double cx = rng() % w, cy = rng() % h, radius = 2 + rng() % std::max(1, std::min(w, h) / 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double e = radius - std::hypot(x - cx, y - cy);
                if (e > 0) m[std::size_t(y) * w + x] = std::uint16_t(std::min(1.0, e / 3) * 0xFFFF);
            }
    }
    for (int x0 : {0, 64, 63, 130}) {
        const int y0 = int(rng() % h), y1 = std::min(h, y0 + 1 + int(rng() % 20));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < std::min(w, x0 + 1 + int(rng() % 70)); ++x) m[std::size_t(y) * w + x] = 0xFFFF;
    }
    for (int i = 0; i < 4; ++i) m[rng() % m.size()] = std::uint16_t(rng());
    const int band = int(rng() % h);
    for (int x = 0; x < w; ++x) m[std::size_t(band) * w + x] = std::uint16_t(rng() % 3 == 0 ? rng() : 0xFFFF);
    return m;
}

TEST(Feather, MatchesTheReferenceOnBlobsAcrossChunks) {
    const Size sizes[] = {{63, 70}, {64, 64}, {65, 90}, {129, 40}, {200, 150}, {300, 7}, {7, 300}, {1, 130}};
    for (const Size& s : sizes)
        for (int r : {1, 3, 10, 40, 200})
            for (unsigned seed = 0; seed < 3; ++seed) {
                Matte a = BlobMatte(s.w, s.h, seed * 97 + unsigned(s.w)), b = a;
                Feather(a.data(), s.w, s.h, r);
                FeatherReference(b.data(), s.w, s.h, r);
                ASSERT_EQ(a, b) << "feather " << r << " on " << s.w << "x" << s.h << " seed " << seed;
            }
}

TEST(Despeckle, MatchesTheReferenceOnBlobsAcrossChunks) {
    // Rows wider than the 64-pixel chunks the run labelling skips, specks on chunk borders.
    const Size sizes[] = {{63, 70}, {64, 64}, {65, 90}, {129, 40}, {200, 150}, {300, 7}};
    for (const Size& s : sizes)
        for (unsigned seed = 0; seed < 4; ++seed) {
            Matte start = BlobMatte(s.w, s.h, seed * 13 + unsigned(s.h));
            std::mt19937 rng(seed);
            for (int i = 0; i < 30; ++i) {
                const int x = int(rng() % 3) + 62 * int(rng() % 4), y = int(rng() % s.h);
                if (x < s.w) start[std::size_t(y) * s.w + x] ^= 0x8000;
            }
            for (int n : {2, 5, 50, 5000}) {
                Matte fast = start, plain = start;
                Despeckle(fast.data(), s.w, s.h, n);
                DespeckleReference(plain.data(), s.w, s.h, n);
                ASSERT_EQ(fast, plain) << s.w << "x" << s.h << " seed " << seed << " n " << n;
            }
        }
}

TEST(Feather, MatchesTheReferenceWithChangesJustApartForTheBox) {
    // Two lone changes in a row whose summed spans come within a box's reach of each other (or
    // just miss it), for boxes either side of half a 64-sample chunk: neither span may read
    // samples the other has already blurred.
    for (int radius : {30, 40, 44, 50, 56, 62, 70, 90})
        for (int apart = 64; apart <= 192; apart += 9) {
            const int w = 320, h = 2;
            Matte a(std::size_t(w) * h, 0x1000);
            for (int y = 0; y < h; ++y) {
                a[std::size_t(y) * w + 70] = 0xF000;
                a[std::size_t(y) * w + 70 + apart] = 0x9000;
            }
            Matte b = a;
            Feather(a.data(), w, h, radius);
            FeatherReference(b.data(), w, h, radius);
            ASSERT_EQ(a, b) << "feather " << radius << " changes " << apart << " apart";
        }
}

// Frames the running sums meet only at their ends: one pixel, one row or column, odd widths on
// either side of the 16 lanes and 64-sample chunks, boxes as wide as the frame and wider (every
// window clamped at both ends); and samples of two neighbouring values v and v + 1 whose box
// sums land on either side of a rounding step (w v + k rounds up from k = r + 1), near 0,
// halfway and 0xFFFF, where a sum's division by a multiply is the first to go wrong.
TEST(Feather, MatchesTheReferenceAtFrameEdgesAndRoundingSteps) {
    const struct Case {
        int w, h, radius;
    } cases[] = {{1, 1, 1},   {1, 1, 200},  {1, 7, 3},    {7, 1, 3},    {1, 40, 9},   {40, 1, 9},
                 {15, 3, 2},  {17, 5, 2},   {31, 2, 40},  {33, 3, 60},  {47, 9, 6},   {63, 1, 30},
                 {65, 2, 30}, {97, 4, 11},  {129, 3, 70}, {3, 129, 70}, {5, 5, 5},    {5, 5, 12},
                 {9, 4, 17},  {2, 33, 66},  {33, 2, 66},  {257, 2, 200}, {2, 257, 200}};
    for (const Case& c : cases)
        for (std::uint16_t base : {std::uint16_t(0), std::uint16_t(0x7FFF), std::uint16_t(0xFFFE)})
            for (unsigned seed = 0; seed < 4; ++seed) {
                std::mt19937 rng(seed * 7919u + unsigned(c.w * 131 + c.h * 17 + c.radius));
                Matte a(std::size_t(c.w) * c.h);
                // seed 0: v and v + 1 at random; 1: runs of each; 2: every k-th sample raised,
                // k swept past the box's width; 3: v + 1 at random with lone far values.
                const int box = 2 * FeatherBoxRadius(c.radius) + 1;
                for (std::size_t i = 0; i < a.size(); ++i) {
                    bool up = false;
                    switch (seed) {
                    case 0: up = rng() % 2; break;
                    case 1: up = (i / (1 + std::size_t(box) / 2)) % 2; break;
                    case 2: up = i % std::size_t(1 + int(i / std::size_t(c.w)) % (box + 2)) == 0; break;
                    default: up = rng() % 3 == 0; break;
                    }
                    a[i] = std::uint16_t(base + (up ? 1 : 0));
                    if (seed == 3 && rng() % 29 == 0) a[i] = base > 0x8000 ? 0 : 0xFFFF;
                }
                Matte b = a;
                Feather(a.data(), c.w, c.h, c.radius);
                FeatherReference(b.data(), c.w, c.h, c.radius);
                ASSERT_EQ(a, b) << "feather " << c.radius << " on " << c.w << "x" << c.h << " around " << base
                                << " pattern " << seed;
            }
}

// Frames wide enough for the box's rows not to fit in cache at once, so the rows are blurred
// first and the columns swept in strips (the last one narrower): the seams between strips and
// the rows near the top and bottom, whose windows are clamped, are where that could go wrong.
TEST(Feather, MatchesTheReferenceWhenTheColumnsGoInStrips) {
    const struct Case {
        int w, h, radius;
    } cases[] = {{21900, 5, 1}, {21900, 4, 1}, {29200, 3, 2}, {22000, 9, 4}, {15000, 7, 4}, {11000, 12, 6}};
    for (const Case& c : cases) {
        Matte a = BlobMatte(c.w, c.h, unsigned(c.w + c.radius));
        std::mt19937 rng(unsigned(c.h));
        for (int i = 0; i < 400; ++i) a[rng() % a.size()] = std::uint16_t(rng());
        Matte b = a;
        Feather(a.data(), c.w, c.h, c.radius);
        FeatherReference(b.data(), c.w, c.h, c.radius);
        ASSERT_EQ(a, b) << "feather " << c.radius << " on " << c.w << "x" << c.h;
    }
}

TEST(Feather, KeepsFlatMattesAndSpreadsAnEdge) {
    Matte flat(50 * 30, 0x7777);
    Feather(flat.data(), 50, 30, 9);
    for (auto v : flat) ASSERT_EQ(v, 0x7777);
    Matte edge(40, 0);
    for (int x = 20; x < 40; ++x) edge[x] = 0xFFFF;
    Feather(edge.data(), 40, 1, 10);
    EXPECT_LT(edge[15], 0x4000);
    EXPECT_GT(edge[15], 0);
    EXPECT_NEAR(edge[19] + edge[20], 0xFFFF, 0x400);
    EXPECT_EQ(FeatherBoxRadius(1), 1);
    EXPECT_EQ(FeatherBoxRadius(10), 5);
}

TEST(MatteMasks, RectanglesClipAndWeightsScale) {
    const Matte rect = RectangleMask({-2, 1, 4, 10}, 5, 3);
    const Matte want = {0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0};
    EXPECT_EQ(rect, want);
    EXPECT_EQ(RectangleMask({10, 10, 5, 5}, 5, 3), Matte(15, 0));
    Matte alpha = {0xFFFF, 0x8000, 0, 0xFFFF};
    const Matte weight = {0, 0xFFFF, 0xFFFF, 0x8000};
    ApplyGarbage(alpha.data(), weight.data(), 4);
    EXPECT_EQ(alpha, (Matte{0, 0x8000, 0, 0x8000}));
    alpha = {0, 0x8000, 0, 0xFFFF};
    ApplyHoldout(alpha.data(), weight.data(), 4);
    EXPECT_EQ(alpha, (Matte{0, 0xFFFF, 0xFFFF, 0xFFFF}));
}

// The whole stage against its kernels' plain references run one after the other in its order,
// on a frame of backing under uneven light, a subject with a soft rim, specks and noise.
TEST(RefineStage, IsItsReferencesInOrder) {
    const int w = 203, h = 67;
    const KeyMatch k{0x33FF, 0xB8FF, 0x40FF, 0x1CFF, 0x1CFF, 0x1CFF};
    std::mt19937 rng(17);
    std::vector<BMM_Color_64> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double light = 0.5 + 0.9 * x / w, d = std::hypot(x - 120.0, y - 30.0) - 25;
            const double a = std::clamp(0.5 - d / 4, 0.0, 1.0), noise = double(int(rng() % 1200) - 600);
            auto mix = [&](double key, double subject) {
                return WORD(std::clamp(key * light * (1 - a) + subject * a + noise, 0.0, 65535.0));
            };
            px[std::size_t(y) * w + x] = {mix(0x33FF, 0xDC00), mix(0xB8FF, 0xA000), mix(0x40FF, 0x8000),
                                          WORD(rng() % 4 ? 0xFFFF : rng())};
        }
    for (int i = 0; i < 40; ++i) px[rng() % px.size()] = {0xE000, 0x9000, 0x7000, 0xFFFF};
    RefineSettings refine = RefineDefaults(), all = RefineDefaults(), hard, matteOnly;
    refine.feather = 10;
    all.keepAlpha = true;
    all.softness = 40;
    all.lightLo = 0.37;
    all.lightHi = 1.9;
    all.despillLimit = DespillLimit::Average;
    all.despillStrength = 0.6;
    all.shrink = 2;
    all.grow = 3;
    all.feather = 4;
    hard.lightLo = 0.6;
    hard.despeckle = 7;
    matteOnly.despill = true;
    FrameMasks masks;
    masks.garbage = RectangleMask({10, 5, 180, 55}, w, h);
    masks.holdout = RectangleMask({100, 20, 10, 10}, w, h);
    const struct {
        const char* name;
        RefineSettings s;
        bool masked;
    } cases[] = {{"--refine --feather 10", refine, false}, {"every option", all, true}, {"hard, despeckle", hard, false},
                 {"despill only", matteOnly, true}};
    for (const auto& c : cases) {
        std::vector<BMM_Color_64> fast = px;
        RefineKeyedFrame(fast.data(), w, h, k, c.s, c.masked ? masks : FrameMasks{});
        Matte m(px.size());
        if (c.s.distance == KeyDistance::Difference) {
            const auto d = DifferenceMatteReference(px.data(), w, h, k, c.s.lightLo, c.s.lightHi);
            std::copy(d.begin(), d.end(), m.begin());
        } else {
            for (int y = 0; y < h; ++y)
                LightMatteRowReference(px.data() + std::size_t(y) * w, w, k, c.s.softness, c.s.lightLo, c.s.lightHi,
                                       m.data() + std::size_t(y) * w);
        }
        if (c.s.keepAlpha)
            for (std::size_t i = 0; i < m.size(); ++i) m[i] = std::uint16_t((std::uint32_t(m[i]) * px[i].a + 32767) / 65535);
        if (c.s.despeckle > 1) DespeckleReference(m.data(), w, h, c.s.despeckle);
        if (c.s.shrink > 0) ShrinkReference(m.data(), w, h, c.s.shrink);
        if (c.s.grow > 0) GrowReference(m.data(), w, h, c.s.grow);
        if (c.s.feather > 0) FeatherReference(m.data(), w, h, c.s.feather);
        if (c.masked) {
            ApplyGarbage(m.data(), masks.garbage.data(), m.size());
            ApplyHoldout(m.data(), masks.holdout.data(), m.size());
        }
        std::vector<BMM_Color_64> plain = px;
        const DespillRule rule = DespillRuleFor(k.keyR, k.keyG, k.keyB, c.s.despillStrength, c.s.despillLimit);
        const auto keep = HueAllowance(px.data(), m.data(), w, h, rule);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            if (c.s.despill) DespillRow(&plain[i], &m[i], 1, rule, keep.empty() ? nullptr : &keep[i]);
            plain[i].a = m[i];
        }
        for (std::size_t i = 0; i < px.size(); ++i)
            ASSERT_TRUE(fast[i].r == plain[i].r && fast[i].g == plain[i].g && fast[i].b == plain[i].b &&
                        fast[i].a == plain[i].a)
                << c.name << ": pixel " << i % w << "," << i / w;
    }
}

TEST(RefineStage, DespillSkipsOnlyTheBacking) {
    // Spilled pixels everywhere, kept only here and there: on either side of the 64-pixel chunks
    // the backing is skipped by, at the row's ends, alone and in stretches.
    const KeyMatch k{0x00FF, 0xFFFF, 0x00FF, 0x28FF, 0x28FF, 0x28FF};
    RefineSettings s;
    s.despill = true;
    std::mt19937 rng(23);
    for (int w : {1, 2, 63, 64, 65, 128, 130, 200}) {
        const int h = 6;
        std::vector<BMM_Color_64> px(std::size_t(w) * h);
        for (auto& p : px) p = {WORD(0x4000 + rng() % 0x4000), WORD(0xA000 + rng() % 0x6000), WORD(0x3000 + rng() % 0x4000), 0};
        Matte m(px.size(), 0);
        for (int y = 0; y < h; ++y) {
            std::uint16_t* row = m.data() + std::size_t(y) * w;
            for (int x : {0, 62, 63, 64, 65, 127, 128, w - 1})
                if (x < w && rng() % 2) row[x] = std::uint16_t(1 + rng() % 0xFFFF);
            if (y == 3)
                for (int x = 0; x < w; ++x) row[x] = 0xFFFF;
        }
        std::vector<BMM_Color_64> fast = px, plain = px;
        WriteRefinedMatte(fast.data(), w, h, k, s, m.data());
        const DespillRule rule = DespillRuleFor(k.keyR, k.keyG, k.keyB, s.despillStrength, s.despillLimit);
        const auto keep = HueAllowance(px.data(), m.data(), w, h, rule);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            DespillRow(&plain[i], &m[i], 1, rule, keep.empty() ? nullptr : &keep[i]);
            plain[i].a = m[i];
        }
        for (std::size_t i = 0; i < px.size(); ++i)
            ASSERT_TRUE(fast[i].r == plain[i].r && fast[i].g == plain[i].g && fast[i].b == plain[i].b &&
                        fast[i].a == plain[i].a)
                << "width " << w << ": pixel " << i % w << "," << i / w;
    }
}

TEST(RefineStage, EveryStageOffIsThePassesMatte) {
    const KeyMatch k{0x00FF, 0xFFFF, 0x00FF, 0x28FF, 0x28FF, 0x28FF};
    std::mt19937 rng(3);
    std::vector<BMM_Color_64> px(37 * 11);
    for (auto& p : px) p = {WORD(rng() % 0x3000), WORD(0xC000 + rng() % 0x4000), WORD(rng() % 0x3000), WORD(rng())};
    std::vector<BMM_Color_64> refined = px;
    RefineKeyedFrame(refined.data(), 37, 11, k, RefineSettings{}, FrameMasks{});
    for (std::size_t i = 0; i < px.size(); ++i) {
        EXPECT_EQ(refined[i].a, MatchesKey(px[i], k) ? 0 : 0xFFFF);
        EXPECT_TRUE(refined[i].r == px[i].r && refined[i].g == px[i].g && refined[i].b == px[i].b);
    }
}

}  // namespace
