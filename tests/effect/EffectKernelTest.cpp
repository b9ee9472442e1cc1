// The effect's keying loop works on several pixels at a time and finishes a row one pixel at a
// time, so every tricky pixel is keyed here at every place in rows of several widths: at each
// lane of a vector block and in the row's tail. The cases sit where a faster loop would most
// easily drift: a difference equal to the threshold, thresholds at 0 and 255, invert, and the
// ends of the ignore-background tolerance on either match alpha.
#include <gtest/gtest.h>

#include <vector>

#include "KeyedEffectFixture.h"
#include "TestBitmaps.h"

namespace tarnwick_test {
namespace {

constexpr WORD kOpaque = 0xFFFF;

struct Probe {
    BMM_Color_64 pixel;
    WORD alpha;  // after the pass
};

struct KernelCase {
    const char* name;
    EffectParams params;
    std::vector<Probe> probes;
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

EffectParams With(int invert, int ignoreBg, int tolerance, int red = 2, int green = 2, int blue = 2,
                  Color color = Color(0, 0, 1)) {
    EffectParams p;
    p.color = color;
    p.red = red, p.green = green, p.blue = blue;
    p.ignoreBg = ignoreBg, p.alpha = tolerance, p.invert = invert;
    return p;
}

// The defaults key (0, 0, 0xFF00) with thresholds of 512 on the 16-bit scale.
const std::vector<Probe> kAtTheThreshold{
    {{0, 0, 0xFF00, 0x1234}, 0},       {{0x1FF, 0x1FF, 0xFD01, 0x1234}, 0},
    {{0x1FF, 0, 0xFFFF, 0x1234}, 0},   {{0x200, 0, 0xFF00, 0x1234}, kOpaque},
    {{0, 0x200, 0xFF00, 0x1234}, kOpaque}, {{0, 0, 0xFD00, 0x1234}, kOpaque},
};

std::vector<Probe> Inverted(std::vector<Probe> probes) {
    for (Probe& p : probes) p.alpha = static_cast<WORD>(~p.alpha);
    return probes;
}

const KernelCase kCases[] = {
    {"DifferenceEqualToTheThresholdMisses", With(0, 0, 0), kAtTheThreshold},
    {"InvertSwapsTheTwoAlphas", With(1, 0, 0), Inverted(kAtTheThreshold)},
    {"IgnoreOffKeysEveryAlpha", With(0, 0, 255),
     {{{0, 0, 0xFF00, 0}, 0}, {{0, 0, 0xFF00, 0xFFFF}, 0}, {{0xFFFF, 0, 0, 0}, kOpaque},
      {{0xFFFF, 0, 0, 100}, kOpaque}}},
    {"ToleranceZeroKeepsOnlyAlphaZero", With(0, 1, 0),
     {{{0xFFFF, 0, 0, 0}, 0}, {{0xFFFF, 0, 0, 1}, kOpaque}, {{0, 0, 0xFF00, 1}, 0},
      {{0xFFFF, 0, 0, 0xFFFF}, kOpaque}, {{0, 0, 0xFF00, 0xFFFF}, 0}}},
    {"ToleranceZeroInvertedKeepsOnlyFullAlpha", With(1, 1, 0),
     {{{0xFFFF, 0, 0, 0xFFFF}, kOpaque}, {{0xFFFF, 0, 0, 0xFFFE}, 0}, {{0, 0, 0xFF00, 0xFFFE}, kOpaque},
      {{0, 0, 0xFF00, 0}, kOpaque}, {{0xFFFF, 0, 0, 0}, 0}}},
    {"ToleranceIsUnscaledAndInclusive", With(0, 1, 255),
     {{{0xFFFF, 0, 0, 255}, 255}, {{0xFFFF, 0, 0, 256}, kOpaque}, {{0, 0, 0xFF00, 256}, 0},
      {{0xFFFF, 0, 0, 0x8000}, kOpaque}, {{0xFFFF, 0, 0, 17}, 17}}},
    {"ToleranceInvertedReachesDownFromFullAlpha", With(1, 1, 255),
     {{{0xFFFF, 0, 0, 0xFF00}, 0xFF00}, {{0xFFFF, 0, 0, 0xFEFF}, 0}, {{0, 0, 0xFF00, 0xFEFF}, kOpaque},
      {{0, 0, 0xFF00, 0x7FFF}, kOpaque}, {{0xFFFF, 0, 0, 255}, 0}}},
    {"ZeroThresholdMatchesNothingButIgnoredPixelsStay", With(0, 1, 10, 2, 0, 2),
     {{{0, 0, 0xFF00, 10}, 10}, {{0, 0, 0xFF00, 11}, kOpaque}, {{0, 0, 0xFF00, 0xFFFF}, kOpaque}}},
    // Threshold 255 is 0xFF00: from a key of 0 every value below 0xFF00 matches; from a key of
    // 0xFF00 every value above 0.
    {"WidestThresholdFromEitherEnd", With(0, 0, 0, 255, 255, 255, Color(0, 1, 0)),
     {{{0xFEFF, 1, 0, 9}, 0}, {{0xFF00, 0xFF00, 0, 9}, kOpaque}, {{0, 0xFFFF, 0xFEFF, 9}, 0},
      {{0, 0, 0, 9}, kOpaque}, {{0, 1, 0, 9}, 0}}},
};

class EffectKernelTest : public KeyedEffectFixture, public testing::WithParamInterface<KernelCase> {
protected:
    void SetUp() override {
        KeyedEffectFixture::SetUp();
        if (HasFatalFailure()) return;
        Set(GetParam().params);
    }
};

TEST_P(EffectKernelTest, ProbesKeyTheSameAtEveryPlaceInTheRow) {
    const KernelCase& c = GetParam();
    for (const Probe& p : c.probes)
        ASSERT_EQ(OracleAlpha(p.pixel, c.params), p.alpha) << "the table disagrees with the oracle";
    const int n = static_cast<int>(c.probes.size());
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 1001}) {
        for (int shift = 0; shift < n; ++shift) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", shift " << shift);
            auto bitmap = MakeBitmap(width, 1, [&](int x, int) { return c.probes[(x + shift) % n].pixel; });
            effect->ApplyEffect(0, bitmap.get(), nullptr, nullptr);
            const auto out = PixelsOf(*bitmap);
            for (int x = 0; x < width; ++x) {
                BMM_Color_64 want = c.probes[(x + shift) % n].pixel;
                want.a = c.probes[(x + shift) % n].alpha;
                ASSERT_EQ(out[x], want) << "at x = " << x;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, EffectKernelTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick_test
