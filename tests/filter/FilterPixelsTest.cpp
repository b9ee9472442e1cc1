// What the pass does to pixels: the key match on the 16-bit scale, thresholds at and beyond
// their limits, and whole images against an independent oracle, in filter and compositor use.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <thread>

#include "FilterFixture.h"
#include "KeyOracle.h"

namespace tarnwick_test {
namespace {

class FilterPixelsTest : public FilterFixture {};

BMM_Color_64 Px(WORD r, WORD g, WORD b, WORD a = 0x1234) { return {r, g, b, a}; }

// A one-row bitmap holding `row`.
std::unique_ptr<Bitmap> RowBitmap(const std::vector<BMM_Color_64>& row) {
    return MakeBitmap(static_cast<int>(row.size()), 1, [&](int x, int) { return row[x]; });
}

// Pixels near and far from `c`'s key, some exactly on it, from a fixed seed.
std::unique_ptr<Bitmap> MixedBitmap(int width, int height, const Config& c, unsigned seed) {
    std::mt19937 rng(seed);
    auto near = [&](WORD key) {
        const int v = key + static_cast<int>(rng() % 2049) - 1024;
        return static_cast<WORD>(std::clamp(v, 0, 0xFFFF));
    };
    return MakeBitmap(width, height, [&](int, int) {
        const auto a = static_cast<WORD>(rng());
        switch (rng() % 4) {
        case 0: return Px(c.keyR, c.keyG, c.keyB, a);
        case 1: return Px(near(c.keyR), near(c.keyG), near(c.keyB), a);
        case 2: return Px(near(c.keyR), static_cast<WORD>(rng()), near(c.keyB), a);
        default: return Px(static_cast<WORD>(rng()), static_cast<WORD>(rng()),
                           static_cast<WORD>(rng()), a);
        }
    });
}

std::vector<WORD> Alphas(const Bitmap& b) {
    std::vector<WORD> a;
    for (const auto& p : PixelsOf(b)) a.push_back(p.a);
    return a;
}

// The default key is pure red on the 16-bit scale (0xFF00) with thresholds of 512.
TEST_F(FilterPixelsTest, DefaultKeyIsRedOnTheSixteenBitScale) {
    struct Case {
        BMM_Color_64 pixel;
        WORD alpha;
    };
    const Case cases[] = {
        {Px(0xFF00, 0, 0), 0},           {Px(0xFFFF, 0, 0), 0},  // 0xFF above the key
        {Px(0xFD01, 0x1FF, 0x1FF), 0},   {Px(0xFD00, 0, 0), 0xFFFF},  // 0x200 below: not within
        {Px(0xFF00, 0x200, 0), 0xFFFF},  {Px(0xFF00, 0, 0x200), 0xFFFF},
        {Px(0x00FF, 0, 0), 0xFFFF},      // red on the 0..255 scale is not the key
        {Px(0, 0, 0), 0xFFFF},           {Px(0xFFFF, 0xFFFF, 0xFFFF), 0xFFFF},
    };
    std::vector<BMM_Color_64> row;
    for (const Case& c : cases) row.push_back(c.pixel);
    auto bitmap = RowBitmap(row);
    EXPECT_EQ(Key(bitmap.get()), TRUE);
    const auto out = PixelsOf(*bitmap);
    ASSERT_EQ(out.size(), row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(row[i]));
        EXPECT_EQ(out[i].a, cases[i].alpha);
        EXPECT_EQ(Px(out[i].r, out[i].g, out[i].b, row[i].a), row[i]) << "colour kept";
    }
}

// A difference equal to the threshold does not match, on either side of the key and on every
// channel; one less does.
TEST_F(FilterPixelsTest, MatchIsStrictOnEachChannel) {
    const Config c{100, 0x8000, 0x4000, 0x2000, 0, 0x100, 0x80, 0x40};
    Configure(c);
    struct Case {
        BMM_Color_64 pixel;
        bool matches;
    };
    const Case cases[] = {
        {Px(0x8000, 0x4000, 0x2000), true},
        {Px(0x80FF, 0x407F, 0x203F), true},  {Px(0x7F01, 0x3F81, 0x1FC1), true},
        {Px(0x8100, 0x4000, 0x2000), false}, {Px(0x7F00, 0x4000, 0x2000), false},
        {Px(0x8000, 0x4080, 0x2000), false}, {Px(0x8000, 0x3F80, 0x2000), false},
        {Px(0x8000, 0x4000, 0x2040), false}, {Px(0x8000, 0x4000, 0x1FC0), false},
    };
    std::vector<BMM_Color_64> row;
    for (const Case& k : cases) row.push_back(k.pixel);

    auto keyed = RowBitmap(row);
    EXPECT_EQ(Key(keyed.get()), TRUE);
    // As a compositor the same row is the foreground over a plain grey source.
    auto source = SolidBitmap(static_cast<int>(row.size()), 1, Px(0x5555, 0x5555, 0x5555, 7));
    auto foreground = RowBitmap(row);
    EXPECT_EQ(Composite(source.get(), foreground.get()), TRUE);

    const auto keyedOut = PixelsOf(*keyed);
    const auto compositeOut = PixelsOf(*source);
    for (std::size_t i = 0; i < row.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(row[i]));
        EXPECT_EQ(keyedOut[i].a, cases[i].matches ? 0 : 0xFFFF);
        EXPECT_EQ(compositeOut[i], cases[i].matches ? Px(0x5555, 0x5555, 0x5555, 7) : row[i]);
    }
}

// Thresholds at the ends of their range: 0 matches nothing, anything above 65535 matches every
// pixel, and a negative threshold (as a stored block may carry) never matches on its channel.
struct ThresholdCase {
    const char* name;
    std::int32_t thrR, thrG, thrB;
    bool everythingMatches;  // otherwise nothing does
};

void PrintTo(const ThresholdCase& t, std::ostream* os) { *os << t.name; }

const ThresholdCase kThresholds[] = {
    {"AllZero", 0, 0, 0, false},
    {"JustAboveFullScale", 65536, 65536, 65536, true},
    {"Largest", INT_MAX, INT_MAX, INT_MAX, true},
    {"NegativeOneOnRed", -1, INT_MAX, INT_MAX, false},
    {"NegativeOneOnGreen", INT_MAX, -1, INT_MAX, false},
    {"MostNegativeOnBlue", INT_MAX, INT_MAX, INT_MIN, false},
    {"ZeroOnBlueOnly", INT_MAX, INT_MAX, 0, false},
};

class ThresholdTest : public FilterFixture, public testing::WithParamInterface<ThresholdCase> {
protected:
    Config Settings() const {
        const auto& t = GetParam();
        return {100, 0xFFFF, 0, 0x8000, 0, t.thrR, t.thrG, t.thrB};
    }
};

TEST_P(ThresholdTest, FilterUseSetsEveryAlphaAlike) {
    Configure(Settings());
    auto bitmap = MixedBitmap(13, 4, Settings(), 7);
    const auto before = PixelsOf(*bitmap);
    EXPECT_EQ(Key(bitmap.get()), TRUE);
    const WORD want = GetParam().everythingMatches ? 0 : 0xFFFF;
    for (WORD a : Alphas(*bitmap)) ASSERT_EQ(a, want);
    EXPECT_EQ(PixelsOf(*bitmap), Keyed(before, Settings()));
}

TEST_P(ThresholdTest, CompositorUseTakesAllOrNoneOfTheForeground) {
    Configure(Settings());
    auto source = MixedBitmap(13, 4, Settings(), 1);
    auto foreground = MixedBitmap(13, 4, Settings(), 2);
    const auto sourceBefore = PixelsOf(*source);
    const auto foregroundBefore = PixelsOf(*foreground);
    EXPECT_EQ(Composite(source.get(), foreground.get()), TRUE);
    EXPECT_EQ(PixelsOf(*source), GetParam().everythingMatches ? sourceBefore : foregroundBefore);
    EXPECT_EQ(PixelsOf(*foreground), foregroundBefore) << "the foreground is only read";
    // Even when nothing changes, every row is written back.
    EXPECT_EQ(tarnhost::Calls(*source).rowWrites, 4u);
}

INSTANTIATE_TEST_SUITE_P(Limits, ThresholdTest, testing::ValuesIn(kThresholds),
                         [](const auto& info) { return std::string(info.param.name); });

// Whole images of awkward sizes, against the oracle; one read and one write per row.
TEST_F(FilterPixelsTest, WholeImagesMatchTheOracle) {
    const Config c{100, 0x3000, 0xC000, 0x7000, 0x1111, 700, 300, 1000};
    Configure(c);
    const std::pair<int, int> sizes[] = {{1, 1}, {37, 5}, {64, 3}, {3, 64}, {1000, 2}};
    unsigned seed = 0;
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        auto keyed = MixedBitmap(w, h, c, ++seed);
        const auto keyedBefore = PixelsOf(*keyed);
        ASSERT_EQ(Key(keyed.get()), TRUE);
        EXPECT_EQ(PixelsOf(*keyed), Keyed(keyedBefore, c));
        const auto calls = tarnhost::Calls(*keyed);
        EXPECT_EQ(calls.rowReads, static_cast<std::uint64_t>(h));
        EXPECT_EQ(calls.rowWrites, static_cast<std::uint64_t>(h));

        auto source = MixedBitmap(w, h, c, ++seed);
        auto foreground = MixedBitmap(w, h, c, ++seed);
        const auto sourceBefore = PixelsOf(*source);
        const auto foregroundBefore = PixelsOf(*foreground);
        ASSERT_EQ(Composite(source.get(), foreground.get()), TRUE);
        EXPECT_EQ(PixelsOf(*source), Composited(sourceBefore, foregroundBefore, c));
        EXPECT_EQ(tarnhost::Calls(*foreground).rowReads, static_cast<std::uint64_t>(h));
    }
}

// A larger foreground is read with the source's width: its first columns and rows only.
TEST_F(FilterPixelsTest, LargerForegroundIsReadWithTheSourceSize) {
    const Config c{100, 0, 0xFFFF, 0, 0, 10, 10, 10};
    Configure(c);
    auto source = SolidBitmap(3, 2, Px(1, 2, 3, 4));
    auto foreground = MakeBitmap(5, 4, [](int x, int y) {
        return x == 1 ? Px(0, 0xFFFF, 0, 9) : Px(static_cast<WORD>(100 * x), static_cast<WORD>(y), 0, 0xAAAA);
    });
    ASSERT_EQ(Composite(source.get(), foreground.get()), TRUE);
    EXPECT_EQ(PixelsOf(*source),
              (std::vector<BMM_Color_64>{Px(0, 0, 0, 0xAAAA), Px(1, 2, 3, 4), Px(200, 0, 0, 0xAAAA),
                                         Px(0, 1, 0, 0xAAAA), Px(1, 2, 3, 4), Px(200, 1, 0, 0xAAAA)}));
}

TEST_F(FilterPixelsTest, FullWidthRowIsKeyedToTheLastPixel) {
    auto bitmap = SolidBitmap(65535, 2, Px(0xFF00, 0, 0, 0x7777));
    tarnhost::Pixels(*bitmap)[65535 + 65534] = Px(0, 0, 0, 0x7777);
    ASSERT_EQ(Key(bitmap.get()), TRUE);
    const auto out = PixelsOf(*bitmap);
    EXPECT_EQ(out[0].a, 0);
    EXPECT_EQ(out[65534].a, 0);
    EXPECT_EQ(out[65535].a, 0);
    EXPECT_EQ(out[65535 + 65534].a, 0xFFFF);
}

// A host without a window to report to still gets its image keyed.
TEST_F(FilterPixelsTest, RunsWithoutAHostWindow) {
    auto bitmap = SolidBitmap(4, 3, Px(0xFF00, 0, 0, 0x7777));
    filter->SetSource(bitmap.get());
    EXPECT_EQ(filter->RunPass(nullptr), TRUE);
    for (WORD a : Alphas(*bitmap)) EXPECT_EQ(a, 0);
}

// Hosts run frames in parallel: filters of one module, each on its own bitmaps and window.
TEST_F(FilterPixelsTest, FiltersRunInParallelOnTheirOwnImages) {
    constexpr int kThreads = 8;
    std::vector<FilterPtr> filters;
    for (int i = 0; i < kThreads; ++i) filters.push_back(NewFilter());
    std::vector<std::vector<BMM_Color_64>> results(kThreads), wanted(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const Config c{100, static_cast<WORD>(0x2000 * i), 0x8000, 0x1000, 0, 600, 600, 600};
            const ConfigBlock block = Pack(c);
            filters[i]->ReadConfig(block.data());
            RecordingHostWindow window;
            auto source = MixedBitmap(200, 50, c, 100 + i);
            auto foreground = i % 2 != 0 ? MixedBitmap(200, 50, c, 200 + i) : nullptr;
            const auto before = PixelsOf(*source);
            wanted[i] = foreground ? Composited(before, PixelsOf(*foreground), c) : Keyed(before, c);
            filters[i]->SetSource(source.get());
            filters[i]->SetForeground(foreground.get());
            filters[i]->RunPass(window.Handle());
            results[i] = PixelsOf(*source);
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[i], wanted[i]) << "thread " << i;
}

}  // namespace
}  // namespace tarnwick_test
