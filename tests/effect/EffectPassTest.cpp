// The effect pass: the 16-bit key and thresholds, clamping, ignore-background and invert,
// whole images against an independent oracle, animated parameters, the progress reports, and
// the quiet ends (stop, failed reads and writes, no bitmap).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "KeyedEffectFixture.h"
#include "TestBitmaps.h"
#include "tarnhost/EffectRender.h"
#include "tarnhost/Time.h"

namespace tarnwick_test {
namespace {

using tarnhost::AbortEvent;

// Runs ApplyEffect on small bitmaps and checks the alpha of each pixel against hand-worked values
// and against OracleAlpha. Parameters are written first, with Set or straight into the block, and
// the pass reads them at the time it is given; KeyedAlpha then wraps one pass over a single-row
// bitmap. The image test also checks that colours survive. The later tests hand the pass a
// recording callback and bitmaps with faults, and use the events and row call counts to pin the
// order of work: title, then for each row progress, check, read and write.
class EffectPassTest : public KeyedEffectFixture {
protected:
    // The alpha each pixel of `row` gets from one pass at time t.
    std::vector<WORD> KeyedAlpha(const std::vector<BMM_Color_64>& row, TimeValue t = 0) {
        auto bitmap = MakeBitmap(static_cast<int>(row.size()), 1, [&](int x, int) { return row[x]; });
        effect->ApplyEffect(t, bitmap.get(), nullptr, nullptr);
        // Just the alphas are returned; that the colours stay as they were is checked in the image
        // test, which compares whole pixels.
        std::vector<WORD> alpha;
        for (const auto& p : PixelsOf(*bitmap)) alpha.push_back(p.a);
        return alpha;
    }

    // Wraps the pixel in a one-element vector and goes through the overload above, so both forms
    // run the same pass.
    WORD KeyedAlpha(BMM_Color_64 p, TimeValue t = 0) { return KeyedAlpha(std::vector{p}, t)[0]; }

};

// Full alpha on the 16-bit scale. A keyed pixel ends at this or at 0, whichever way invert is set.
constexpr WORD kOpaque = 0xFFFF;

// ---- The key and thresholds -----------------------------------------------------------------

TEST_F(EffectPassTest, DefaultsKeyBlueWithThresholdsOf512) {
    struct Case {
        BMM_Color_64 p;
        WORD alpha;
    };
    // Blue 1.0 gives a key of 255 * 256 = 0xFF00 and a threshold of 2 gives 512. The comparison is
    // strict: 511 off matches, 512 off does not.
    const Case cases[] = {
        {{0, 0, 0xFF00, 0x1234}, 0},                  // the key itself
        {{511, 0, 0xFF00 - 511, 0x1234}, 0},          // 511 off on red and on blue
        {{0, 511, 0xFF00 + 255, 0x1234}, 0},          // above the key, as far as 16 bits go
        {{0, 0, 0xFF00 - 512, 0x1234}, kOpaque},      // exactly 512 off on blue
        {{512, 0, 0xFF00, 0x1234}, kOpaque},          // exactly 512 off on red
        {{0, 512, 0xFF00, 0x1234}, kOpaque},          // exactly 512 off on green
        {{0xFFFF, 0xFFFF, 0xFFFF, 0}, kOpaque},
        {{0, 0, 0, 0xFFFF}, kOpaque},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyedAlpha(c.p), c.alpha) << ::testing::PrintToString(c.p);
        // The oracle runs on the same hand-worked table, so an error in it shows here and not as a
        // puzzling failure of the image test.
        EXPECT_EQ(OracleAlpha(c.p, EffectParams{}), c.alpha) << "oracle " << ::testing::PrintToString(c.p);
    }
}

// A row of red values 0, 256, ..., 0xFF00 with a red threshold of 1 (256 on the 16-bit scale)
// matches exactly at the 16-bit key, and only there: two matches would mean a key with a
// nonzero low byte.
struct KeyCase {
    float channel;
    // For channel 0.5: 0.5 * 255 = 127.5, cut to 127, so 0x7F.
    int keyByte;  // expected key16 >> 8
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << "channel " << c.channel << " -> " << c.keyByte; }

class EffectKeyTest : public EffectPassTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EffectKeyTest, AColourChannelBecomesAClampedKeyWithAZeroLowByte) {
    const auto [channel, keyByte] = GetParam();
    EffectParams p;
    p.color = Color(channel, 0, 0);
    // Green and blue keep their thresholds of 2 and are 0 in both key and pixels, so red alone
    // decides the match.
    p.red = 1;
    Set(p);
    std::vector<BMM_Color_64> row;
    // Neighbouring values are 256 apart and a match needs a difference below 256. A key of 0x7F00
    // matches just itself, while one of 0x7F80 would be 128 from both 0x7F00 and 0x8000 and match
    // twice.
    for (int v = 0; v < 256; ++v) row.push_back({static_cast<WORD>(v << 8), 0, 0, 0x1234});
    const std::vector<WORD> alpha = KeyedAlpha(row);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(alpha[v], v == keyByte ? 0 : kOpaque) << "channel " << channel << ", red " << (v << 8);
}

// Values are cut off, not rounded: 0.999 * 255 = 254.745 gives 254. Negative values and NaN give
// 0, and anything above 1, infinity included, gives 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Channels, EffectKeyTest,
    ::testing::Values(KeyCase{1.0f, 0xFF}, KeyCase{0.5f, 0x7F}, KeyCase{0.0f, 0},
                      KeyCase{0.2f, 51}, KeyCase{0.999f, 254},
                      // Outside 0..1 the channel clamps instead of wrapping.
                      KeyCase{1.5f, 0xFF}, KeyCase{2.0f, 0xFF}, KeyCase{-0.5f, 0},
                      KeyCase{-0.001f, 0}, KeyCase{1e30f, 0xFF}, KeyCase{-1e30f, 0},
                      KeyCase{std::numeric_limits<float>::infinity(), 0xFF},
                      KeyCase{-std::numeric_limits<float>::infinity(), 0},
                      KeyCase{std::numeric_limits<float>::quiet_NaN(), 0}));

TEST_F(EffectPassTest, ThresholdsOutsideTheByteScaleActAsItsEnds) {
    // Key black. A threshold of 300 acts as 255 (0xFF00 on 16 bits), not 300 << 8.
    EffectParams p;
    p.color = Color(0, 0, 0);
    p.red = p.green = p.blue = 300;
    Set(p);
    // Each channel is 0xFEFF from the black key, one below the limit of 0xFF00, so it matches.
    EXPECT_EQ(KeyedAlpha({0xFEFF, 0xFEFF, 0xFEFF, 9}), 0);
    // A difference of exactly 0xFF00 misses. With an unclamped 300 << 8 = 0x12C00 no 16-bit
    // difference could reach the limit, and this pixel would match.
    EXPECT_EQ(KeyedAlpha({0xFF00, 0, 0, 9}), kOpaque);
    EXPECT_EQ(KeyedAlpha({0, 0, 0xFFFF, 9}), kOpaque);

    // A threshold of -5 acts as 0 on its channel: nothing matches, not even the key.
    for (int channel : {kRed, kGreen, kBlue}) {
        // Puts all three thresholds back to 300, so that one channel at a time is closed and is
        // alone responsible for the miss.
        Set(p);
        ASSERT_EQ(block->SetValue(channel, 0, -5), TRUE);
        EXPECT_EQ(KeyedAlpha({0, 0, 0, 9}), kOpaque) << "channel " << channel;
        ASSERT_EQ(block->SetValue(channel, 0, 0), TRUE);
        EXPECT_EQ(KeyedAlpha({0, 0, 0, 9}), kOpaque) << "channel " << channel;
        // The clamp has to come before the scaling to 16 bits, because this value times 256
        // overflows an int.
        ASSERT_EQ(block->SetValue(channel, 0, std::numeric_limits<int>::min()), TRUE);
        EXPECT_EQ(KeyedAlpha({0, 0, 0, 9}), kOpaque) << "channel " << channel;
    }
    // The other end of int: it too must clamp to 255 before it is scaled, and give the same two
    // results as 300.
    p.red = p.green = p.blue = std::numeric_limits<int>::max();
    Set(p);
    EXPECT_EQ(KeyedAlpha({0xFEFF, 0xFEFF, 0xFEFF, 9}), 0);
    EXPECT_EQ(KeyedAlpha({0xFF00, 0, 0, 9}), kOpaque);
}

TEST_F(EffectPassTest, InvertMakesMatchesOpaqueAndTheRestClear) {
    EffectParams p;
    p.invert = 1;
    Set(p);
    EXPECT_EQ(KeyedAlpha({0, 0, 0xFF00, 0x1234}), kOpaque);
    // Black is 0xFF00 away from the key on blue, so it misses and, with invert on, becomes clear.
    EXPECT_EQ(KeyedAlpha({0, 0, 0, 0x1234}), 0);
    // Any nonzero value means on.
    ASSERT_EQ(block->SetValue(kInvert, 0, -7), TRUE);
    // A pass that tested for 1 or for a positive number would take -7 as off and give 0 here.
    EXPECT_EQ(KeyedAlpha({0, 0, 0xFF00, 0x1234}), kOpaque);
}

// ---- Ignore background ----------------------------------------------------------------------

struct IgnoreCase {
    int invert;
    int tolerance;     // as written to the block
    WORD alphaIn;
    // True when alphaIn is within the clamped tolerance of the match alpha, in which case both
    // pixels of the row keep it.
    bool leftAlone;
};

void PrintTo(const IgnoreCase& c, std::ostream* os) {
    *os << (c.invert ? "inverted" : "plain") << ", tolerance " << c.tolerance << ", alpha " << c.alphaIn;
}

class EffectIgnoreBgTest : public EffectPassTest, public ::testing::WithParamInterface<IgnoreCase> {};

TEST_P(EffectIgnoreBgTest, LeavesAlphaNearTheMatchAlphaAloneComparedUnscaledAndInclusive) {
    const IgnoreCase c = GetParam();
    EffectParams p;
    p.ignoreBg = 1;
    p.alpha = c.tolerance;
    p.invert = c.invert;
    Set(p);
    // One pixel that matches the key and one that does not; both are left alone or both keyed.
    const std::vector<BMM_Color_64> row{{0, 0, 0xFF00, c.alphaIn}, {0xFFFF, 0, 0, c.alphaIn}};
    const std::vector<WORD> alpha = KeyedAlpha(row);
    // The tolerance is measured from this end of the scale: from 0 normally, from 0xFFFF when
    // inverted. With tolerance 255 and invert on, 0xFF00 is 255 away and stays, 0xFEFF is 256 away
    // and gets keyed.
    const WORD matchAlpha = c.invert ? kOpaque : 0;
    // The operator works on int, so ~0 is -1; the cast brings it back to 0xFFFF.
    const WORD otherAlpha = static_cast<WORD>(~matchAlpha);
    EXPECT_EQ(alpha[0], c.leftAlone ? c.alphaIn : matchAlpha);
    EXPECT_EQ(alpha[1], c.leftAlone ? c.alphaIn : otherAlpha);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(alpha[i], OracleAlpha(row[i], p)) << "oracle, pixel " << i;
}

// The pair 255 and 256 at tolerance 255 shows that the tolerance is not scaled like the colour
// thresholds: multiplied by 256 it would leave alpha 256 alone too.
INSTANTIATE_TEST_SUITE_P(
    Tolerances, EffectIgnoreBgTest,
    ::testing::Values(
        // Tolerance 0: only exactly the match alpha.
        IgnoreCase{0, 0, 0, true}, IgnoreCase{0, 0, 1, false}, IgnoreCase{0, 0, 0xFFFF, false},
        IgnoreCase{1, 0, 0xFFFF, true}, IgnoreCase{1, 0, 0xFFFE, false}, IgnoreCase{1, 0, 0, false},
        // Tolerance 255: within 255 steps of 65535, inclusive.
        IgnoreCase{0, 255, 255, true}, IgnoreCase{0, 255, 256, false}, IgnoreCase{0, 255, 100, true},
        IgnoreCase{1, 255, 0xFFFF - 255, true}, IgnoreCase{1, 255, 0xFFFF - 256, false},
        // Tolerances outside 0..255 clamp.
        IgnoreCase{0, 300, 255, true}, IgnoreCase{0, 300, 256, false},
        IgnoreCase{0, -5, 0, true}, IgnoreCase{0, -5, 1, false}));

TEST_F(EffectPassTest, IgnoreBackgroundOffKeysEveryPixelWhateverItsAlpha) {
    EffectParams p;
    // The tolerance is set while the switch is off, to show that it has no effect by itself.
    p.alpha = 255;
    Set(p);
    EXPECT_EQ(KeyedAlpha({0, 0, 0xFF00, 0}), 0);
    EXPECT_EQ(KeyedAlpha({0xFFFF, 0, 0, 0}), kOpaque);
    ASSERT_EQ(block->SetValue(kIgnoreBg, 0, 42), TRUE);  // any nonzero value means on
    // The same pixel that was made opaque above now keeps its alpha of 0, since it lies within the
    // tolerance of the match alpha.
    EXPECT_EQ(KeyedAlpha({0xFFFF, 0, 0, 0}), 0);
}

TEST_F(EffectPassTest, AZeroThresholdLeavesOnlyTheIgnoredPixelsUnkeyed) {
    EffectParams p;
    // No difference is below 0, so one threshold of 0 stops all matches, even for pixels that
    // equal the key.
    p.green = 0;
    p.ignoreBg = 1;
    p.alpha = 10;
    Set(p);
    const std::vector<BMM_Color_64> row{{0, 0, 0xFF00, 5}, {0, 0, 0xFF00, 11}, {0, 0, 0xFF00, 0x8000}};
    // Alpha 5 is within 10 of the match alpha 0 and stays. 11 and 0x8000 are outside and become
    // opaque although their colour is the key itself.
    EXPECT_EQ(KeyedAlpha(row), (std::vector<WORD>{5, kOpaque, kOpaque}));
}

// ---- Whole images ---------------------------------------------------------------------------

TEST_F(EffectPassTest, ImagesMatchTheOracleAndKeepTheirColour) {
    // A fixed seed makes runs repeatable with one standard library. The distribution's algorithm
    // is left to the library, so another may produce other pixels; the checks therefore compare
    // with the oracle and not with stored values.
    std::mt19937 rng(20261222);
    // Setting 0 is the defaults, and 2 to 4 build on 1: inverted, with ignore background, and with
    // both. Setting 5 goes out of range on purpose: red 1.2 clamps to 0xFF00, green -0.3 to 0, and
    // the blue threshold 300 to 255.
    const std::vector<EffectParams> settings = [] {
        std::vector<EffectParams> s(6);
        s[1].color = Color(0.25f, 0.5f, 0.75f);
        s[1].red = 40, s[1].green = 90, s[1].blue = 128;
        s[2] = s[1], s[2].invert = 1;
        s[3] = s[1], s[3].ignoreBg = 1, s[3].alpha = 200;
        s[4] = s[3], s[4].invert = 1;
        s[5].color = Color(1.2f, -0.3f, 0.5f), s[5].red = 255, s[5].green = 3, s[5].blue = 300;
        return s;
    }();
    for (std::size_t k = 0; k < settings.size(); ++k) {
        Set(settings[k]);
        // Values clustered around the key and the alpha ends, so every branch is visited.
        auto near = [&](long long centre, int spread) {
            std::uniform_int_distribution<int> d(-spread, spread);
            // Clamping in a wide type before the cast keeps 0 - 400 at 0, where a bare cast would
            // wrap to 65136. It also makes the exact ends 0 and 65535 come up often.
            return static_cast<WORD>(std::clamp<long long>(centre + d(rng), 0, 65535));
        };
        const EffectParams& q = settings[k];
        // The braces fix the order of the random draws, left to right, which plain function
        // arguments would not. A width of 37 is not a multiple of 2, 4 or 8, so a pass that works
        // in blocks has pixels left over at the end of a row.
        auto bitmap = MakeBitmap(37, 11, [&](int, int) {
            return BMM_Color_64{near(OracleKey16(q.color.r), 40000), near(OracleKey16(q.color.g), 30000),
                                near(OracleKey16(q.color.b), 40000),
                                rng() % 2 ? near(0, 400) : near(65535, 400)};
        });
        // The pass writes into the same bitmap, so the input has to be copied first.
        const std::vector<BMM_Color_64> before = PixelsOf(*bitmap);
        effect->ApplyEffect(0, bitmap.get(), nullptr, nullptr);
        const std::vector<BMM_Color_64> after = PixelsOf(*bitmap);
        int matched = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            // Starts from the input pixel and replaces just the alpha, so any change to a colour
            // channel fails the comparison.
            BMM_Color_64 want = before[i];
            want.a = OracleAlpha(before[i], q);
            ASSERT_EQ(after[i], want) << "setting " << k << ", pixel " << i;
            // Counts pixels that end at the match alpha, including those left alone because they
            // already had it.
            matched += want.a == (q.invert ? kOpaque : 0);
        }
        // These two bounds keep the test meaningful: if all pixels ended the same way, one side of
        // the decision would go unchecked.
        EXPECT_GT(matched, 0) << "setting " << k << " exercises matches";
        EXPECT_LT(matched, static_cast<int>(before.size())) << "setting " << k << " exercises misses";
    }
}

// ---- Animated parameters --------------------------------------------------------------------

TEST_F(EffectPassTest, AnimatedParametersKeyEachFrameWithTheValuesAtItsTime) {
    using tarnhost::FrameTime;
    // Red threshold 2 at frame 0 and 102 at frame 10: 52 at frame 5.
    ASSERT_EQ(block->SetValue(kRed, FrameTime(10), 102), TRUE);
    // The key colour moves from blue to cyan over the same frames.
    ASSERT_EQ(block->SetValue(kColor, FrameTime(10), Color(0, 1, 1)), TRUE);

    struct Case {
        long long frame;
        BMM_Color_64 p;
        WORD alpha;
    };
    // At frame 5 the threshold is 2 + (102 - 2) * 5 / 10 = 52, or 13312 on the 16-bit scale, so
    // red 13311 matches and 13312 misses. At frame 10 it is 102 * 256 = 26112, well above 2000.
    const Case cases[] = {
        {0, {2000, 0, 0xFF00, 1}, kOpaque},           // threshold 2: 2000 off is far
        {10, {2000, 0xFF00, 0xFF00, 1}, 0},           // threshold 102 on the cyan key
        {10, {2000, 0, 0xFF00, 1}, kOpaque},          // green is no longer the key's
        {5, {52 * 256 - 1, 0x7F00, 0xFF00, 1}, 0},    // halfway: threshold 52, green 127.5 -> 0x7F00
        {5, {52 * 256, 0x7F00, 0xFF00, 1}, kOpaque},
        {20, {2000, 0xFF00, 0xFF00, 1}, 0},           // after the last key its values hold
        {-3, {0, 0, 0xFF00, 1}, 0},                   // before the first key, too
    };
    // One effect serves all the cases and the frames jump back and forth, so values kept from an
    // earlier pass would show up as wrong alphas.
    for (const Case& c : cases)
        EXPECT_EQ(KeyedAlpha(c.p, FrameTime(c.frame)), c.alpha) << "frame " << c.frame;
}

// A threshold keyed 255 one tick before and after frame 7 and 0 at its very time: the pass at that
// time reads 0 and keys nothing, so a pass reading its parameters a tick early or late shows.
TEST_F(EffectPassTest, ParametersAreReadAtThePassTimeToTheTick) {
    using tarnhost::FrameTime;
    const TimeValue t = FrameTime(7);
    for (const int channel : {kRed, kGreen, kBlue}) {
        ASSERT_EQ(block->SetValue(channel, t - 1, 255), TRUE);
        ASSERT_EQ(block->SetValue(channel, t, 0), TRUE);
        ASSERT_EQ(block->SetValue(channel, t + 1, 255), TRUE);
    }
    const BMM_Color_64 key{0, 0, 0xFF00, 1};  // the default key colour, blue
    const struct {
        TimeValue at;
        WORD alpha;
    } cases[] = {{t - 1, 0}, {t, kOpaque}, {t + 1, 0}, {FrameTime(6), 0}, {FrameTime(8), 0}};
    for (const auto& c : cases) EXPECT_EQ(KeyedAlpha(key, c.at), c.alpha) << "at tick " << c.at << " (frame 7 is " << t << ")";
}

// ---- Progress, stops and quiet failures ------------------------------------------------------

TEST_F(EffectPassTest, ReportsTheTitleThenProgressAndACheckBeforeEachRow) {
    auto bitmap = SolidBitmap(4, 3, {0, 0, 0xFF00, 0x1234});
    tarnhost::RecordingAbortCallback cb;
    effect->ApplyEffect(0, bitmap.get(), nullptr, &cb);
    // The comparison is exact, so it also says what is absent: progress counts from 0 and there is
    // no closing report of 3 out of 3.
    const std::vector<AbortEvent> want{
        AbortEvent::MakeTitle("Tarnwick Effect"),
        AbortEvent::MakeProgress(0, 3), AbortEvent::MakeCheck(),
        AbortEvent::MakeProgress(1, 3), AbortEvent::MakeCheck(),
        AbortEvent::MakeProgress(2, 3), AbortEvent::MakeCheck(),
    };
    EXPECT_EQ(cb.Events(), want);
    for (const auto& p : PixelsOf(*bitmap)) EXPECT_EQ(p.a, 0);
    const auto calls = tarnhost::Calls(*bitmap);
    // Three reads for twelve pixels: the pass fetches a whole row per call.
    EXPECT_EQ(calls.rowReads, 3u);
    EXPECT_EQ(calls.rowWrites, 3u);
}

TEST_F(EffectPassTest, AFrameWithoutRowsGetsTheTitleButNoProgressAndNoRowAccess) {
    // Both frames have a height of 0; the width, 5 or 0, makes no difference.
    for (auto [w, h] : {std::pair{5, 0}, std::pair{0, 0}}) {
        auto bitmap = tarnhost::CreateBitmap(w, h);
        ASSERT_NE(bitmap, nullptr);
        tarnhost::RecordingAbortCallback cb;
        effect->ApplyEffect(0, bitmap.get(), nullptr, &cb);
        EXPECT_EQ(cb.Events(), (std::vector<AbortEvent>{AbortEvent::MakeTitle("Tarnwick Effect")})) << w;
        EXPECT_EQ(tarnhost::Calls(*bitmap).rowReads, 0u);
        EXPECT_EQ(tarnhost::Calls(*bitmap).rowWrites, 0u);
    }
    // A bitmap object with no storage behind it still gets the title. A null bitmap, tested
    // further down, gets nothing.
    auto bare = tarnhost::CreateBitmapWithoutStorage();
    tarnhost::RecordingAbortCallback cb;
    effect->ApplyEffect(0, bare.get(), nullptr, &cb);
    EXPECT_EQ(cb.Titles(), (std::vector<std::string>{"Tarnwick Effect"}));
    EXPECT_TRUE(cb.ProgressReports().empty());
}

TEST_F(EffectPassTest, AZeroWidthFrameIsWalkedRowByRowWithoutTouchingMemory) {
    auto bitmap = tarnhost::CreateBitmap(0, 2);
    ASSERT_NE(bitmap, nullptr);
    tarnhost::RecordingAbortCallback cb;
    effect->ApplyEffect(0, bitmap.get(), nullptr, &cb);
    // Two rows of no pixels are still two rows: progress follows the height, and a width of 0 does
    // not end the pass early.
    EXPECT_EQ(cb.ProgressReports(), (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));
}

TEST_F(EffectPassTest, AStopAtTheSecondCheckLeavesRowZeroWrittenAndTheRestUntouched) {
    auto bitmap = SolidBitmap(3, 3, {0, 0, 0xFF00, 0x1234});
    tarnhost::RecordingAbortCallback cb;
    // Checks are counted from 0, so 1 means the second one, made before row 1.
    cb.StopAtCheck(1);
    effect->ApplyEffect(0, bitmap.get(), nullptr, &cb);
    const auto pixels = PixelsOf(*bitmap);
    // The bitmap is 3 wide, so the first three pixels are row 0, which was written before the stop
    // and stays written.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(pixels[i].a, i < 3 ? 0 : 0x1234) << "pixel " << i;
    // Row 1 is reported before its check, so there are two reports although one row was keyed.
    EXPECT_EQ(cb.ProgressReports(), (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}}));
    EXPECT_EQ(cb.Checks(), 2);
    EXPECT_EQ(tarnhost::Calls(*bitmap).rowReads, 1u);
    EXPECT_EQ(tarnhost::Calls(*bitmap).rowWrites, 1u);
}

TEST_F(EffectPassTest, AStopAtTheFirstCheckTouchesNoRow) {
    auto bitmap = SolidBitmap(3, 2, {0, 0, 0xFF00, 0x1234});
    tarnhost::RecordingAbortCallback cb;
    // Stops at the check before row 0, which comes ahead of the first read, so nothing is fetched
    // or changed.
    cb.StopAtCheck(0);
    effect->ApplyEffect(0, bitmap.get(), nullptr, &cb);
    for (const auto& p : PixelsOf(*bitmap)) EXPECT_EQ(p.a, 0x1234);
    EXPECT_EQ(tarnhost::Calls(*bitmap).rowReads, 0u);
}

struct FaultCase {
    const char* what;
    // In order: the first row whose read fails, the first row whose write fails, and whether reads
    // of single pixels fail. An empty optional means no fault of that kind.
    tarnhost::BitmapFaults faults;
    // Expected numbers of row calls, with the failing call counted as well.
    std::uint64_t reads, writes;
    // Rows whose new alpha reached the bitmap; a row whose write fails is read but not counted
    // here.
    int rowsKeyed;
    // Progress is reported before the row is read, so the row that fails is included.
    int progressReports;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class EffectFaultTest : public EffectPassTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EffectFaultTest, AFailedRowReadOrWriteEndsThePassQuietly) {
    const FaultCase c = GetParam();
    auto bitmap = SolidBitmap(2, 4, {0, 0, 0xFF00, 0x1234});
    tarnhost::SetFaults(*bitmap, c.faults);
    tarnhost::RecordingAbortCallback cb;
    effect->ApplyEffect(0, bitmap.get(), nullptr, &cb);
    // The faults are still set here, so the expected pixels and call counts hold only if PixelsOf
    // neither goes through the failing row calls nor adds to their number.
    const auto pixels = PixelsOf(*bitmap);
    // The bitmap is 2 wide, so i / 2 is the row of pixel i.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pixels[i].a, i / 2 < c.rowsKeyed ? 0 : 0x1234) << c.what << ", pixel " << i;
    EXPECT_EQ(tarnhost::Calls(*bitmap).rowReads, c.reads) << c.what;
    EXPECT_EQ(tarnhost::Calls(*bitmap).rowWrites, c.writes) << c.what;
    EXPECT_EQ(static_cast<int>(cb.ProgressReports().size()), c.progressReports) << c.what;
}

// A read failing at row 2 gives 3 reads, 2 writes and 3 reports, with rows 0 and 1 keyed. A write
// failing at row 1 gives 2 of each call but one keyed row. The last case keys all four rows, so
// the pass does not depend on single pixel reads.
INSTANTIATE_TEST_SUITE_P(
    Faults, EffectFaultTest,
    ::testing::Values(FaultCase{"read fails from row 2", {2, std::nullopt, false}, 3, 2, 2, 3},
                      FaultCase{"read fails from row 0", {0, std::nullopt, false}, 1, 0, 0, 1},
                      FaultCase{"write fails from row 1", {std::nullopt, 1, false}, 2, 2, 1, 2},
                      FaultCase{"single pixel reads fail", {std::nullopt, std::nullopt, true}, 4, 4, 4, 4}));

TEST_F(EffectPassTest, WithoutABitmapNothingIsReadOrReported) {
    tarnhost::RecordingAbortCallback cb;
    effect->ApplyEffect(0, nullptr, nullptr, &cb);
    // Not even the title is sent, so the check for a bitmap has to come before the first report.
    EXPECT_TRUE(cb.Events().empty());
}

TEST_F(EffectPassTest, WorksWithoutAnAbortCallback) {
    auto bitmap = SolidBitmap(2, 2, {0, 0, 0xFF00, 0x1234});
    // The callback is optional: with null there is nobody to report to or to ask for a stop, and
    // the pass runs through to the last row.
    effect->ApplyEffect(0, bitmap.get(), nullptr, nullptr);
    for (const auto& p : PixelsOf(*bitmap)) EXPECT_EQ(p.a, 0);
}

}  // namespace
}  // namespace tarnwick_test
