// The keying loop works on several pixels at a time and finishes a row one pixel at a time, so
// every tricky pixel is keyed here at every place in a row of several widths: at each lane of
// a vector block and in the row's tail. The cases sit at the edges of the 16-bit range and of
// the threshold's, where a faster loop would most easily drift from the plain definition.
#include <gtest/gtest.h>

#include <climits>

#include "FilterFixture.h"
#include "KeyOracle.h"

namespace tarnwick_test {
namespace {

struct Probe {
    BMM_Color_64 pixel;
    bool matches;
};

struct KernelCase {
    const char* name;
    Config config;
    std::vector<Probe> probes;
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

BMM_Color_64 Px(WORD r, WORD g, WORD b, WORD a) { return {r, g, b, a}; }

// Every case keys on one channel at a time; the other two are wide open (threshold above
// 65535) unless the case says otherwise.
Config On(WORD keyR, std::int32_t thrR, WORD keyG = 0, std::int32_t thrG = 65536, WORD keyB = 0,
          std::int32_t thrB = 65536) {
    return {100, keyR, keyG, keyB, 0x7777, thrR, thrG, thrB};
}

const KernelCase kCases[] = {
    {"EqualToThresholdOnEitherSide", On(0x8000, 0x100),
     {{Px(0x80FF, 1, 2, 0), true}, {Px(0x7F01, 1, 2, 0xFFFF), true},
      {Px(0x8100, 1, 2, 0), false}, {Px(0x7F00, 1, 2, 0xFFFF), false}}},
    {"ThresholdOneAroundTheSignBit", On(0x8000, 1),
     {{Px(0x8000, 0, 0, 0x8000), true}, {Px(0x7FFF, 0, 0, 0x8000), false},
      {Px(0x8001, 0, 0, 0x7FFF), false}}},
    {"ThresholdTwoAroundTheSignBit", On(0x8000, 2),
     {{Px(0x7FFF, 0, 0, 1), true}, {Px(0x8001, 0, 0, 1), true}, {Px(0x7FFE, 0, 0, 1), false},
      {Px(0x8002, 0, 0, 1), false}}},
    {"KeyZeroThresholdOne", On(0, 1),
     {{Px(0, 9, 9, 9), true}, {Px(1, 9, 9, 9), false}, {Px(0xFFFF, 9, 9, 9), false}}},
    {"KeyFullThresholdOne", On(0xFFFF, 1),
     {{Px(0xFFFF, 0, 0, 0), true}, {Px(0xFFFE, 0, 0, 0), false}, {Px(0, 0, 0, 0), false}}},
    {"KeyZeroThresholdFullScale", On(0, 65535),
     {{Px(0xFFFE, 0, 0, 0), true}, {Px(0xFFFF, 0, 0, 0), false}}},
    {"KeyFullThresholdFullScale", On(0xFFFF, 65535),
     {{Px(1, 0, 0, 0), true}, {Px(0, 0, 0, 0), false}}},
    {"ThresholdJustAboveFullScale", On(0, 65536),
     {{Px(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), true}, {Px(0, 0, 0, 0), true}}},
    {"ThresholdZero", On(0x1234, 0),
     {{Px(0x1234, 0, 0, 0), false}, {Px(0x1235, 0, 0, 0), false}}},
    {"NegativeThresholdFromAStoredBlock", On(0x1234, -1),
     {{Px(0x1234, 0, 0, 0), false}, {Px(0, 0, 0, 0), false}}},
    {"MostNegativeThreshold", On(0, INT_MIN, 0, INT_MAX, 0, INT_MAX),
     {{Px(0, 0, 0, 0), false}, {Px(0xFFFF, 0xFFFF, 0xFFFF, 0), false}}},
    {"LargestThresholds", On(0xFFFF, INT_MAX, 0, INT_MAX, 0xFFFF, INT_MAX),
     {{Px(0, 0xFFFF, 0, 0), true}, {Px(0xFFFF, 0, 0xFFFF, 0xFFFF), true}}},
    // Each channel must match on its own: one miss on any of them is a miss.
    {"EachChannelOnItsOwn", On(0x4000, 0x10, 0xC000, 0x20, 0x0008, 0x09),
     {{Px(0x4000, 0xC000, 0x0008, 0), true}, {Px(0x400F, 0xC01F, 0, 0), true},
      {Px(0x4010, 0xC000, 0x0008, 0), false}, {Px(0x4000, 0xBFE0, 0x0008, 0), false},
      {Px(0x4000, 0xC000, 0x0011, 0), false}, {Px(0x3FF1, 0xBFE1, 0x0010, 0), true}}},
    // Alpha takes no part in the match, whatever it holds.
    {"AlphaIsIgnored", On(0x0100, 0x80, 0x0200, 0x80, 0x0300, 0x80),
     {{Px(0x0100, 0x0200, 0x0300, 0), true}, {Px(0x0100, 0x0200, 0x0300, 0xFFFF), true},
      {Px(0x0100, 0x0200, 0x0300, 0x8000), true}, {Px(0x0180, 0x0200, 0x0300, 0x8000), false}}},
};

class FilterKernelTest : public FilterFixture, public testing::WithParamInterface<KernelCase> {
protected:
    // The probes again and again, each time shifted by one, so that every probe is met at every
    // place in the row.
    static std::vector<BMM_Color_64> Row(const std::vector<Probe>& probes, int width, int shift) {
        std::vector<BMM_Color_64> row;
        for (int x = 0; x < width; ++x) row.push_back(probes[(x + shift) % probes.size()].pixel);
        return row;
    }

    static std::unique_ptr<Bitmap> RowBitmap(const std::vector<BMM_Color_64>& row) {
        return MakeBitmap(static_cast<int>(row.size()), 1, [&](int x, int) { return row[x]; });
    }

    // The widths around one, two and four vectors of pixels, and a long row.
    static constexpr int kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 1001};
};

TEST_P(FilterKernelTest, ProbesKeyTheSameAtEveryPlaceInTheRow) {
    const KernelCase& c = GetParam();
    // The table itself agrees with the oracle.
    for (const Probe& p : c.probes)
        ASSERT_EQ(Matches(p.pixel, c.config), p.matches) << testing::PrintToString(p.pixel);
    Configure(c.config);
    for (int width : kWidths) {
        for (int shift = 0; shift < static_cast<int>(c.probes.size()); ++shift) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", shift " << shift);
            const auto row = Row(c.probes, width, shift);
            auto bitmap = RowBitmap(row);
            ASSERT_EQ(Key(bitmap.get()), TRUE);
            ASSERT_EQ(PixelsOf(*bitmap), Keyed(row, c.config));
        }
    }
}

TEST_P(FilterKernelTest, ProbesCompositeTheSameAtEveryPlaceInTheRow) {
    const KernelCase& c = GetParam();
    Configure(c.config);
    for (int width : kWidths) {
        for (int shift = 0; shift < static_cast<int>(c.probes.size()); ++shift) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", shift " << shift);
            const auto row = Row(c.probes, width, shift);
            auto foreground = RowBitmap(row);
            // A source unlike any probe, so every taken or kept pixel shows.
            auto source = MakeBitmap(width, 1, [](int x, int) {
                return Px(static_cast<WORD>(0x5A5A + x), 0xA5A5, 0x3C3C, static_cast<WORD>(x));
            });
            const auto before = PixelsOf(*source);
            ASSERT_EQ(Composite(source.get(), foreground.get()), TRUE);
            ASSERT_EQ(PixelsOf(*source), Composited(before, row, c.config));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, FilterKernelTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick_test
