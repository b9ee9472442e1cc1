// The key's matte from colours: the branch-free row against its plain definition and against
// the pass's own match, and the light-following excess against a dense search over s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kernels/KeyMatch.h"
#include "refine/SoftMatte.h"

namespace {

using namespace tarnwick_refine;

// Keys as the filter's dialog stores them, (v << 8) | 0xFF, and the ends of the 32-bit range.
const KeyMatch kKeys[] = {
    {0x00FF, 0xFFFF, 0x00FF, 0x28FF, 0x28FF, 0x28FF},  // green, threshold 40
    {0x10FF, 0x30FF, 0xE0FF, 0x00FF, 0x00FF, 0x00FF},  // threshold 0
    {0xFF00, 0, 0, 0x200, 0x200, 0x200},               // the filter's defaults
    {0x8000, 0x8000, 0x8000, 0, -5, 70000},            // never / always by channel
    {0x8000, 0x8000, 0x8000, INT32_MIN, INT32_MAX, 1},
};

// Pixels on every edge of each key's box, the extremes, and random ones.
std::vector<BMM_Color_64> TrickyPixels(const KeyMatch& k) {
    std::vector<BMM_Color_64> px;
    auto w = [](long long v) { return WORD(std::clamp<long long>(v, 0, 65535)); };
    const long long key[3] = {k.keyR, k.keyG, k.keyB};
    const long long thr[3] = {std::clamp<long long>(k.thrR, -70000, 70000), std::clamp<long long>(k.thrG, -70000, 70000),
                              std::clamp<long long>(k.thrB, -70000, 70000)};
    for (int c = 0; c < 3; ++c)
        for (long long d : {-thr[c] - 1, -thr[c], -thr[c] + 1, 0LL, thr[c] - 1, thr[c], thr[c] + 1, thr[c] + 300}) {
            long long v[3] = {key[0], key[1], key[2]};
            v[c] += d;
            px.push_back({w(v[0]), w(v[1]), w(v[2]), 0x1234});
        }
    px.push_back({0, 0, 0, 0});
    px.push_back({65535, 65535, 65535, 65535});
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) px.push_back({WORD(rng()), WORD(rng()), WORD(rng()), WORD(rng())});
    return px;
}

TEST(SoftMatte, RowMatchesItsReferenceAtEveryWidthAndSoftness) {
    for (const KeyMatch& k : kKeys) {
        const std::vector<BMM_Color_64> px = TrickyPixels(k);
        for (int softness : {0, 1, 7, 64, 255})
            for (int width : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, int(px.size())}) {
                for (int start : {0, 5}) {
                    if (start + width > int(px.size())) continue;
                    std::vector<std::uint16_t> fast(std::size_t(width) + 1, 0xABCD), plain(fast);
                    SoftMatteRow(px.data() + start, width, k, softness, fast.data());
                    SoftMatteRowReference(px.data() + start, width, k, softness, plain.data());
                    ASSERT_EQ(fast, plain) << "softness " << softness << " width " << width;
                    EXPECT_EQ(fast.back(), 0xABCD) << "wrote past the row";
                }
            }
    }
}

TEST(SoftMatte, SoftnessZeroIsThePassesMatch) {
    for (const KeyMatch& k : kKeys)
        for (const BMM_Color_64& p : TrickyPixels(k)) {
            std::uint16_t a = 1, lit = 1;
            SoftMatteRow(&p, 1, k, 0, &a);
            LightMatteRow(&p, 1, k, 0, 1.0, 1.0, &lit);
            EXPECT_EQ(a, MatchesKey(p, k) ? 0 : 0xFFFF);
            EXPECT_EQ(lit, a);
            EXPECT_EQ(BoxExcess(p, k) == 0, MatchesKey(p, k) == 1);
        }
}

TEST(SoftMatte, AlphaRisesLinearlyOverTheSoftness) {
    const KeyMatch k{0x00FF, 0xFFFF, 0x00FF, 0x28FF, 0x28FF, 0x28FF};
    struct Case {
        WORD red;
        int softness;
        std::uint16_t alpha;
    } cases[] = {
        {0x00FF + 0x28FE, 10, 0},                // just inside
        {0x00FF + 0x28FF, 10, (65535 + 1280) / 2560},  // one step out
        {0x00FF + 0x28FE + 1280, 10, 32768},     // half way
        {0x00FF + 0x28FE + 2560, 10, 65535},     // opaque at S x 256
        {0x00FF + 0x28FE + 9000, 10, 65535},
        {0x00FF + 0x28FF, 0, 65535},
    };
    for (const Case& c : cases) {
        const BMM_Color_64 p{c.red, 0xFFFF, 0x00FF, 0};
        std::uint16_t a = 0;
        SoftMatteRow(&p, 1, k, c.softness, &a);
        EXPECT_EQ(a, c.alpha) << "red " << c.red << " softness " << c.softness;
    }
}

TEST(LightExcess, IsTheSmallestExcessOverTheRange) {
    std::mt19937 rng(11);
    const KeyMatch keys[] = {{0x33FF, 0xB8FF, 0x40FF, 0x20FF, 0x20FF, 0x20FF},
                             {0x1EFF, 0x38FF, 0xC7FF, 0x10FF, 0x30FF, 0x08FF},
                             {0, 0xFFFF, 0, 0x0FFF, 0x0FFF, 0x0FFF}};
    for (const KeyMatch& k : keys)
        for (int i = 0; i < 300; ++i) {
            const BMM_Color_64 p{WORD(rng()), WORD(rng()), WORD(rng()), 0};
            const double lo = (rng() % 100) / 100.0, hi = lo + (rng() % 150) / 100.0;
            const double exact = LightExcess(p, k, lo, hi);
            double sampled = 1e18;
            const int steps = 4000;
            for (int j = 0; j <= steps; ++j) {
                const double s = lo + (hi - lo) * j / steps;
                double e = 0;
                const double P[3] = {double(p.r), double(p.g), double(p.b)};
                const double K[3] = {double(k.keyR), double(k.keyG), double(k.keyB)};
                const double T[3] = {double(k.thrR), double(k.thrG), double(k.thrB)};
                for (int c = 0; c < 3; ++c) e = std::max(e, std::fabs(P[c] - s * K[c]) - T[c] + 1);
                sampled = std::min(sampled, e);
            }
            // The exact minimum is at most the sampled one, and the samples come within one
            // step's change of it (slopes are at most 65535 per unit of s).
            EXPECT_LE(exact, sampled + 1e-6);
            EXPECT_GE(exact, sampled - 65535.0 * (hi - lo) / steps - 1e-6);
        }
}

TEST(LightExcess, TheRowGivesEachPixelsAlphaForItsExcess) {
    std::mt19937 rng(13);
    const KeyMatch k{0x33FF, 0xB8FF, 0x40FF, 0x1CFF, 0x1CFF, 0x1CFF};
    std::vector<BMM_Color_64> px = TrickyPixels(k);
    // Backing under other lights, and pixels part way to a subject.
    for (int i = 0; i < 300; ++i) {
        const double s = (rng() % 200) / 100.0, mix = (rng() % 100) / 100.0;
        auto at = [&](double key, double subject) {
            return WORD(std::clamp(s * key * (1 - mix) + subject * mix, 0.0, 65535.0));
        };
        px.push_back({at(0x33FF, 0xDC00), at(0xB8FF, 0xA000), at(0x40FF, 0x8000), 0});
    }
    for (int softness : {0, 12, 200})
        for (auto [lo, hi] : {std::pair{0.5, 1.5}, std::pair{0.9, 1.1}, std::pair{0.0, 2.0}}) {
            std::vector<std::uint16_t> row(px.size());
            LightMatteRow(px.data(), int(px.size()), k, softness, lo, hi, row.data());
            for (std::size_t i = 0; i < px.size(); ++i) {
                const double e = LightExcess(px[i], k, lo, hi);
                const double ramp = softness > 0 ? softness * 256.0 : 1.0;
                const std::uint16_t want = e <= 0 ? 0
                                           : (softness == 0 || e >= ramp)
                                               ? 0xFFFF
                                               : std::uint16_t(std::floor(e * 65535.0 / ramp + 0.5));
                ASSERT_EQ(row[i], want) << i << " softness " << softness << " range " << lo << "," << hi;
            }
        }
}

TEST(LightExcess, RowMatchesItsReferenceAcrossBlocksAndWidths) {
    // Widths on either side of the row's 256-pixel blocks, and rows starting part way in.
    std::mt19937 rng(29);
    for (const KeyMatch& k : kKeys) {
        std::vector<BMM_Color_64> px = TrickyPixels(k);
        while (px.size() < 700) {
            const double s = (rng() % 250) / 100.0;
            auto at = [&](std::int32_t key) { return WORD(std::clamp(s * key + double(rng() % 2000) - 1000, 0.0, 65535.0)); };
            px.push_back({at(k.keyR), at(k.keyG), at(k.keyB), 0});
        }
        for (int softness : {0, 1, 12, 255})
            for (auto [lo, hi] : {std::pair{0.5, 1.5}, std::pair{1.0, 1.0}, std::pair{0.0, 2.0}, std::pair{1.2, 1.2}})
                for (int width : {0, 1, 2, 255, 256, 257, 511, 513, 690})
                    for (int start : {0, 3}) {
                        std::vector<std::uint16_t> fast(std::size_t(width) + 1, 0xABCD), plain(fast);
                        LightMatteRow(px.data() + start, width, k, softness, lo, hi, fast.data());
                        LightMatteRowReference(px.data() + start, width, k, softness, lo, hi, plain.data());
                        ASSERT_EQ(fast, plain) << "softness " << softness << " range " << lo << "," << hi << " width "
                                               << width;
                        EXPECT_EQ(fast.back(), 0xABCD) << "wrote past the row";
                    }
    }
}

// Light ranges whose ends are and are not exact in floats, a single brightness, the widest
// range the settings allow, and keys with a black and a saturated channel.
const std::pair<double, double> kRanges[] = {{0.5, 1.5}, {0.37, 1.13}, {0.0, 2.0}, {1.2, 1.2}, {0.0, 16.0}, {16.0, 16.0}};
const KeyMatch kLightKeys[] = {
    {0x33FF, 0xB8FF, 0x40FF, 0x1CFF, 0x1CFF, 0x1CFF},
    {0x00FF, 0xFFFF, 0x00FF, 0x00FF, 0x28FF, 0x01FF},
    {0, 0, 0, 0x10FF, 0x10FF, 0x10FF},                 // black: every brightness is the same key
    {0x8000, 0x1000, 0xFFFF, -5, 70000, 0x0001},       // never / always / threshold 1
    {0x1EFF, 0x38FF, 0xC7FF, INT32_MAX, INT32_MIN, 0x30FF},
};

// Each width of SIMD lanes the processor has (narrower ones where it lacks them) against the
// reference.
void ExpectRowAsReference(const std::vector<BMM_Color_64>& px, const KeyMatch& k, int softness, double lo, double hi) {
    std::vector<std::uint16_t> plain(px.size() + 1, 0xABCD);
    LightMatteRowReference(px.data(), int(px.size()), k, softness, lo, hi, plain.data());
    for (auto lanes : {LightMatte::Lanes::Plain, LightMatte::Lanes::Avx2, LightMatte::Lanes::Avx512}) {
        std::vector<std::uint16_t> fast(px.size() + 1, 0xABCD);
        LightMatte(k, softness, lo, hi, lanes).Row(px.data(), int(px.size()), fast.data());
        for (std::size_t i = 0; i < px.size(); ++i)
            ASSERT_EQ(fast[i], plain[i]) << "pixel " << px[i].r << "," << px[i].g << "," << px[i].b << " softness "
                                         << softness << " range " << lo << "," << hi << " lanes " << int(lanes);
        EXPECT_EQ(fast.back(), 0xABCD) << "wrote past the row";
    }
}

TEST(LightExcess, RowMatchesItsReferenceForEveryValueOfAChannel) {
    // The fast path decides each channel's opaque side from thresholds found once per key: a row
    // runs one channel through all 65536 values with the others on the key at a brightness
    // (which the thresholds do not depend on; the three take turns).
    const double brightness[] = {0.5, 1.0, 1.37};
    for (const KeyMatch& k : kLightKeys)
        for (auto [lo, hi] : kRanges)
            for (int softness : {0, 12, 255})
                for (int c = 0; c < 3; ++c) {
                    const double s = brightness[(c + softness) % 3];
                    auto at = [&](std::int32_t key) { return WORD(std::clamp(std::lround(s * key), 0L, 65535L)); };
                    std::vector<BMM_Color_64> px(65536, BMM_Color_64{at(k.keyR), at(k.keyG), at(k.keyB), 0});
                    for (int v = 0; v < 65536; ++v) (c == 0 ? px[v].r : c == 1 ? px[v].g : px[v].b) = WORD(v);
                    ExpectRowAsReference(px, k, softness, lo, hi);
                }
}

TEST(LightExcess, RowMatchesItsReferenceOnTheEdgesOfTheFit) {
    // Pixels a few units either side of the thresholds around s x key, where the fast path's
    // float fit must leave the decision to the reference's doubles.
    std::mt19937 rng(31);
    for (const KeyMatch& k : kLightKeys)
        for (auto [lo, hi] : kRanges) {
            std::vector<BMM_Color_64> px;
            const double key[3] = {double(k.keyR), double(k.keyG), double(k.keyB)};
            const double thr[3] = {std::clamp<double>(k.thrR, -70000, 70000), std::clamp<double>(k.thrG, -70000, 70000),
                                   std::clamp<double>(k.thrB, -70000, 70000)};
            while (px.size() < 4000) {
                const double s = lo + (hi - lo) * (rng() % 1001) / 1000.0;
                WORD v[3];
                for (int c = 0; c < 3; ++c) {
                    const double side = rng() % 2 ? 1 : -1, off = double(int(rng() % 9) - 4);
                    const double inside = rng() % 3 == 0;  // some channels well inside their box
                    const double at = s * key[c] + (inside ? 0 : side * (thr[c] - 1 + off));
                    v[c] = WORD(std::clamp(std::floor(at + (rng() % 2) * 0.5), 0.0, 65535.0));
                }
                px.push_back({v[0], v[1], v[2], 0});
            }
            for (int softness : {0, 12})
                ExpectRowAsReference(px, k, softness, lo, hi);
        }
}

TEST(LightExcess, ADarkerOrBrighterBackingMatchesWithinTheRange) {
    const KeyMatch k{0x33FF, 0xB8FF, 0x40FF, 0x14FF, 0x14FF, 0x14FF};
    const BMM_Color_64 shadow{WORD(0x33FF * 0.55), WORD(0xB8FF * 0.55), WORD(0x40FF * 0.55), 0};
    const BMM_Color_64 hot{WORD(0x33FF * 1.3), WORD(std::min(65535.0, 0xB8FF * 1.3)), WORD(0x40FF * 1.3), 0};
    const BMM_Color_64 skin{0xDB00, 0xA100, 0x8000, 0};
    EXPECT_GT(LightExcess(shadow, k, 1, 1), 0);
    EXPECT_EQ(LightExcess(shadow, k, 0.5, 1.5), 0);
    EXPECT_EQ(LightExcess(hot, k, 0.5, 1.5), 0);
    EXPECT_GT(LightExcess(hot, k, 0.5, 1.0), 0);
    EXPECT_GT(LightExcess(skin, k, 0.5, 1.5), 0x4000);
}

}  // namespace
