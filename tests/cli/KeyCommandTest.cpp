// tarnwick key and composite on real files of each format: the pixels written against the
// filter's arithmetic worked out here, exact sample conversions, straight alpha, metadata.
#include <cmath>
#include <random>

#include "CliSupport.h"
#include "Oracles.h"

namespace tarnwick_cli_test {
namespace {

// Samples near a blue key in the units of the sample format: some inside the thresholds,
// some just outside, some far away.
Image NearBlueScreen(int w, int h, int channels, Sample s, unsigned seed) {
    Image im = Image::Make(w, h, channels, s);
    // The generator is seeded by the caller, so the same arguments draw the same picture on every
    // run and a failing pixel can be looked at again. Adding or reordering a draw below changes
    // every sample after it.
    std::mt19937 rng(seed);
    auto in8 = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // About one pixel in five is drawn from the whole range. The rest have red and green
            // in 0..16 and blue in 238..255, a spread wide enough to land on both sides of a
            // threshold such as 10.
            const bool far = in8(0, 4) == 0;
            int v8[3] = {far ? in8(0, 255) : in8(0, 16), far ? in8(0, 255) : in8(0, 16),
                         far ? in8(0, 255) : in8(238, 255)};
            for (int c = 0; c < std::min(channels, 3); ++c) {
                // 16-bit and float samples get the low byte varied too, to land between steps.
                const int v16 = v8[c] * 257 + (s == Sample::U8 ? 0 : in8(-128, 128));
                // The jitter can leave the 16-bit range at both ends: 0 * 257 - 128 is -128 and
                // becomes 0, while 255 * 257 + 128 is 65663 and becomes 65535.
                const int clamped = std::clamp(v16, 0, 65535);
                // Each format gets its own units: 0..255, 0..65535, or 0..1 for half and float.
                // Float samples are whole 16-bit steps divided by 65535, so the trip through
                // 16-bit pixels can give them back within the tolerance.
                im.At(x, y, c) = s == Sample::U8    ? v8[c]
                                 : s == Sample::U16 ? clamped
                                                    : clamped / 65535.0;
            }
            // The alpha is random and unrelated to the colour, so a test that expects only 0 or
            // full alpha would notice the input's own alpha leaking through.
            if (channels == 4) im.At(x, y, 3) = s == Sample::U8 ? in8(0, 255) : s == Sample::U16 ? in8(0, 65535) : in8(0, 255) / 255.0;
        }
    return im;
}

// Half floats just below 1 are 2^-11 apart, about 0.00049, so rounding to the nearest is off by at
// most half of that. Integer formats get 0, which makes ASSERT_NEAR demand equality.
double Tolerance(Sample s) { return s == Sample::Half ? 5e-4 : s == Sample::Float ? 2e-7 : 0.0; }

// The stored value of a fully opaque or fully bright sample, in the same units that Image::At uses
// for the format.
double MaxOf(Sample s) { return s == Sample::U8 ? 255 : s == Sample::U16 ? 65535 : 1.0; }

struct FormatCase {
    const char* name;
    const char* inExt;
    Sample sample;
    int channels;
    const char* outExt;
    Sample outSample;  // the depth the output keeps
    // Kept last with a default, so a case can leave it out; only the JPEG case sets its own.
    int threshold = 10;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in messages
// instead of a dump of the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class KeyFormats : public ScratchTest, public ::testing::WithParamInterface<FormatCase> {};

// Writes a picture, keys it with the tool, then works out each pixel's alpha again with FilterKey
// from the input's 16-bit values. The colour must come back whether or not the pixel matched,
// because the key changes only the alpha.
TEST_P(KeyFormats, AlphaIsTheFilterMatchAndColourIsKeptExactly) {
    const FormatCase& fc = GetParam();
    const Image input = NearBlueScreen(17, 9, fc.channels, fc.sample, 7);
    const std::string in = P(std::string("in.") + fc.inExt), out = P(std::string("out.") + fc.outExt);
    WriteImage(in, input);
    // Lossy inputs: the truth is what the file decodes to.
    const Image stored = ReadImage(in);
    const RunResult r = RunTarnwick({"key", in, "-o", out, "--key", "0,0,255", "--threshold", std::to_string(fc.threshold)});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const Image got = ReadImage(out);
    ASSERT_EQ(got.width, 17);
    ASSERT_EQ(got.height, 9);
    ASSERT_EQ(got.channels, 4);
    ASSERT_EQ(got.sample, fc.outSample);
    // The single number given to --threshold stands for all three channels, so it is repeated here
    // for red, green and blue. Both sides must use the same values or the expected matches drift
    // from the tool's.
    const FilterKey key = FilterKey::FromDialog({0, 0, 255}, {fc.threshold, fc.threshold, fc.threshold});
    int matched = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) {
            std::uint16_t p[3];
            // The comparison happens in 16-bit units whatever the file holds. The min repeats the
            // last channel when there are fewer than three, so a one-channel picture would read
            // channel 0 three times; a fourth channel is never read.
            for (int c = 0; c < 3; ++c) p[c] = To16(stored.sample, stored.At(x, y, std::min(c, stored.channels - 1)));
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(got.At(x, y, c), From16(fc.outSample, p[c]), Tolerance(fc.outSample))
                    << "pixel " << x << "," << y << " channel " << c;
            const bool m = key.Matches(p[0], p[1], p[2]);
            matched += m;
            // No tolerance is needed even for half and float, since 0 and 1 are exact in both.
            ASSERT_EQ(got.At(x, y, 3), m ? 0.0 : MaxOf(fc.outSample)) << "pixel " << x << "," << y;
        }
    // The fixture must exercise both answers.
    EXPECT_GT(matched, 10);
    // Of the 153 pixels, at least 11 must match and at least 11 must not; otherwise a tool that
    // gave one constant alpha could pass.
    EXPECT_LT(matched, 17 * 9 - 10);
}

// Where input and output formats differ, the cases also fix the depth chosen without --depth:
// 16-bit PNG to OpenEXR becomes float, 8-bit PNG becomes half. JPEG gets the wider threshold 30
// because its compression shifts the samples.
INSTANTIATE_TEST_SUITE_P(
    Formats, KeyFormats,
    ::testing::Values(FormatCase{"png8_rgb", "png", Sample::U8, 3, "png", Sample::U8},
                      FormatCase{"png8_rgba", "png", Sample::U8, 4, "png", Sample::U8},
                      FormatCase{"png16_rgba", "png", Sample::U16, 4, "png", Sample::U16},
                      FormatCase{"tif8_rgb", "tif", Sample::U8, 3, "tif", Sample::U8},
                      FormatCase{"tif16_rgba", "tif", Sample::U16, 4, "tif", Sample::U16},
                      FormatCase{"exr_half_rgba", "exr", Sample::Half, 4, "exr", Sample::Half},
                      FormatCase{"exr_float_rgb", "exr", Sample::Float, 3, "exr", Sample::Float},
                      FormatCase{"jpeg_to_png", "jpg", Sample::U8, 3, "png", Sample::U8, 30},
                      FormatCase{"png16_to_exr", "png", Sample::U16, 3, "exr", Sample::Float},
                      FormatCase{"png8_to_exr", "png", Sample::U8, 3, "exr", Sample::Half},
                      FormatCase{"exr_float_to_tif", "exr", Sample::Float, 4, "tif", Sample::Float}),
    [](const auto& info) { return std::string(info.param.name); });

// A foreground that nowhere matches the key is copied whole: its colour and its alpha must come
// back exactly as stored, including colour under zero alpha, which premultiplying would lose.
struct RoundTripCase {
    const char* name;
    const char* ext;
    Sample sample;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class StraightAlpha : public ScratchTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(StraightAlpha, CompositedForegroundComesBackAsStored) {
    const auto& rc = GetParam();
    // 64 by 4 gives 256 pixels, one for each 8-bit value.
    Image fg = Image::Make(64, 4, 4, rc.sample);
    const double max = MaxOf(rc.sample);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 4; ++y) {
            // For 8 bits, 4x + y runs through 0..255 once. For 16 bits the steps are 1021 apart
            // and wrap at 65536: x = 16, y = 1 gives 66372, stored as 836. Any other format gets
            // step 0 and so the same colour at every pixel.
            const double step = rc.sample == Sample::U8 ? 4 * x + y : rc.sample == Sample::U16 ? (x * 4 + y) * 1021 + 7 : 0;
            fg.At(x, y, 0) = std::fmod(step, max + 1);
            // Red and green always add up to the maximum, so they cannot both be near the key's
            // small values 1 and 2. This is what keeps every pixel from matching; changing either
            // formula could let the background through.
            fg.At(x, y, 1) = max - std::fmod(step, max + 1);
            fg.At(x, y, 2) = std::fmod(step * 3, max + 1);
            fg.At(x, y, 3) = y == 0 ? 0 : std::fmod(step * 7, max + 1);  // row 0: colour under alpha 0
        }
    Image bg = Image::Make(64, 4, 4, rc.sample);
    WriteImage(P(std::string("fg.") + rc.ext), fg);
    WriteImage(P(std::string("bg.") + rc.ext), bg);
    // Key far from every foreground pixel: threshold 0 still matches within 255 steps of the key.
    const std::string out = P(std::string("out.") + rc.ext);
    const RunResult r = RunTarnwick({"composite", P(std::string("fg.") + rc.ext), P(std::string("bg.") + rc.ext),
                                     "-o", out, "--key", "#010203", "--threshold", "0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image got = ReadImage(out);
    ASSERT_EQ(got.sample, rc.sample);
    // The whole sample array is compared, alpha included, so row 0 shows that colour under zero
    // alpha survives.
    for (std::size_t i = 0; i < fg.v.size(); ++i) {
        ASSERT_EQ(got.v[i], fg.v[i]) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StraightAlpha,
                         ::testing::Values(RoundTripCase{"png8", "png", Sample::U8},
                                           RoundTripCase{"png16", "png", Sample::U16},
                                           RoundTripCase{"tif8", "tif", Sample::U8},
                                           RoundTripCase{"tif16", "tif", Sample::U16}),
                         [](const auto& info) { return std::string(info.param.name); });

using GreyInputs = ScratchTest;

// A grey input fills red, green and blue alike; its alpha, when it has one, is kept as stored,
// and without one it starts opaque.
TEST_F(GreyInputs, FillEveryColourChannel) {
    // One channel is grey alone, two are grey with alpha.
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        Image fg = Image::Make(50, 3, channels, Sample::U16);
        for (int x = 0; x < 50; ++x)
            for (int y = 0; y < 3; ++y) {
                // The largest values stay in range without wrapping: grey reaches 49 * 1300 + 2 =
                // 63702, and the alpha below falls no lower than 65535 - 49000 - 2 = 16533.
                fg.At(x, y, 0) = x * 1300 + y;
                if (channels == 2) fg.At(x, y, 1) = 65535 - x * 1000 - y;
            }
        const std::string in = P("grey" + std::to_string(channels) + ".png");
        const std::string out = P("out" + std::to_string(channels) + ".png");
        WriteImage(in, fg);
        WriteImage(P("bg.png"), Image::Make(50, 3, 3, Sample::U16));
        // The key is pure red, which equal red, green and blue can never come near, so each
        // foreground pixel is copied rather than replaced by the background.
        const RunResult r = RunTarnwick({"composite", in, P("bg.png"), "-o", out, "--key", "#ff0000", "--threshold",
                                         "0", "--overwrite", "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image got = ReadImage(out);
        ASSERT_EQ(got.channels, 4);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 50; ++x) {
                for (int c = 0; c < 3; ++c) ASSERT_EQ(got.At(x, y, c), fg.At(x, y, 0)) << x << "," << y;
                ASSERT_EQ(got.At(x, y, 3), channels == 2 ? fg.At(x, y, 1) : 65535.0);
            }
    }
}

using FloatInputs = ScratchTest;

TEST_F(FloatInputs, AreClampedScaledAndRounded) {
    const std::vector<double> samples = {-0.5, 0.0, 0.25, 0.5, 1.0, 1.5, 1e30, -1e30, std::nan(""),
                                         0.5 / 65535, 0.49 / 65535, 0.999999};
    Image fg = Image::Make(int(samples.size()), 1, 4, Sample::Float);
    for (int x = 0; x < fg.width; ++x) {
        // The value under test goes into red and alpha. Green and blue stay at 0.75, far from the
        // black key, so no pixel is keyed, even where red becomes 0.
        fg.At(x, 0, 0) = samples[x];
        fg.At(x, 0, 1) = 0.75;
        fg.At(x, 0, 2) = 0.75;
        fg.At(x, 0, 3) = samples[x];
    }
    WriteImage(Path("fg.exr"), fg);
    WriteImage(Path("bg.exr"), Image::Make(fg.width, 1, 4, Sample::Float));
    const RunResult r = RunTarnwick({"composite", P("fg.exr"), P("bg.exr"), "-o", P("out.tif"), "--depth", "16",
                                     "--key", "0,0,0", "--threshold", "0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image got = ReadImage(Path("out.tif"));
    ASSERT_EQ(got.sample, Sample::U16);
    // Values are clamped, scaled by 65535 and rounded with halves going up: 0.25 gives 16383.75
    // and so 16384, 0.5 gives 32767.5 and so 32768. Half a step becomes 1 and 0.49 of a step
    // becomes 0; NaN counts as 0.
    const std::uint16_t expected[] = {0, 0, 16384, 32768, 65535, 65535, 65535, 0, 0, 1, 0, 65535};
    for (int x = 0; x < fg.width; ++x) {
        EXPECT_EQ(got.At(x, 0, 0), expected[x]) << "input " << samples[x];
        EXPECT_EQ(got.At(x, 0, 3), expected[x]) << "alpha " << samples[x];
    }
}

struct DepthCase {
    const char* name;
    const char* depth;
    const char* ext;
    Sample expect;
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class DepthOption : public ScratchTest, public ::testing::WithParamInterface<DepthCase> {};

// Only colour is compared, so it does not matter which pixels the default key catches.
TEST_P(DepthOption, ConvertsEverySampleTheSameWay) {
    const auto& dc = GetParam();
    Image in = Image::Make(256, 2, 3, Sample::U16);
    for (int x = 0; x < 256; ++x)
        for (int c = 0; c < 3; ++c) {
            in.At(x, 0, c) = x * 257 + c * 40;     // near the 8-bit steps
            in.At(x, 1, c) = (x * 256 + 128 + c) % 65536;  // half-way between them
        }
    WriteImage(Path("in.png"), in);
    const std::string out = P(std::string("out.") + dc.ext);
    const RunResult r = RunTarnwick({"key", P("in.png"), "-o", out, "--depth", dc.depth, "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image got = ReadImage(out);
    ASSERT_EQ(got.sample, dc.expect);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(got.At(x, y, c), From16(dc.expect, std::uint16_t(in.At(x, y, c))), Tolerance(dc.expect))
                    << x << "," << y << "," << c;
}

INSTANTIATE_TEST_SUITE_P(Depths, DepthOption,
                         ::testing::Values(DepthCase{"png8", "8", "png", Sample::U8},
                                           DepthCase{"tif_float", "float", "tif", Sample::Float},
                                           DepthCase{"exr_half", "half", "exr", Sample::Half},
                                           DepthCase{"exr_float", "float", "exr", Sample::Float}),
                         [](const auto& info) { return std::string(info.param.name); });

using Metadata = ScratchTest;

// Input and output share a format in each round, so this covers keeping the metadata within a
// format, not carrying it from one to another.
TEST_F(Metadata, TheInputsMetadataIsKept) {
    for (const char* ext : {"png", "tif", "exr"}) {
        SCOPED_TRACE(ext);
        const std::string in = P(std::string("in.") + ext), out = P(std::string("out.") + ext);
        WriteImage(in, NearBlueScreen(8, 8, 3, Sample::U8, 3),
                   {{"ImageDescription", "plate 12A, take 3"}, {"Artist", "unit two"}});
        const RunResult r = RunTarnwick({"key", in, "-o", out, "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadAttribute(out, "ImageDescription"), "plate 12A, take 3");
        EXPECT_EQ(ReadAttribute(out, "Artist"), "unit two");
    }
}

struct AlphaRuleCase {
    const char* name;
    std::vector<std::string> args;  // files are in the test's folder: fg.png, bg.png opaque, fga.png with alpha
    int exitCode;
    const char* says;                   // on stderr; "" for nothing asked
    std::vector<std::string> written;   // with their channel counts checked against `channels`
    std::vector<int> channels;
};

void PrintTo(const AlphaRuleCase& c, std::ostream* os) { *os << c.name; }

class OutputAlpha : public ScratchTest, public ::testing::WithParamInterface<AlphaRuleCase> {};

// One rule for every output: what would lose the alpha the run makes is refused before any
// work (exit 2, naming formats that can carry it); mattes, previews and composites of opaque
// inputs are written.
TEST_P(OutputAlpha, IsRefusedOnlyWhereTheAlphaWouldBeLost) {
    const AlphaRuleCase& c = GetParam();
    WriteImage(Path("fg.png"), NearBlueScreen(8, 8, 3, Sample::U8, 5));
    WriteImage(Path("bg.png"), NearBlueScreen(8, 8, 3, Sample::U8, 6));
    WriteImage(Path("fga.png"), NearBlueScreen(8, 8, 4, Sample::U8, 7));
    const auto before = Files();
    const RunResult r = RunTarnwick(c.args, Dir());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.exitCode != 0) {
        EXPECT_EQ(Files(), before) << "nothing is written when refused";
        return;
    }
    EXPECT_EQ(r.err.find("alpha"), std::string::npos) << "no alpha was lost, so nothing is said: " << r.err;
    for (std::size_t i = 0; i < c.written.size(); ++i)
        EXPECT_EQ(ReadImage(Path(c.written[i])).channels, c.channels[i]) << c.written[i];
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputAlpha,
    ::testing::Values(
        AlphaRuleCase{"keyed_image_to_jpeg",
                      {"key", "fg.png", "-o", "out.jpg", "--matte", "matte.png"},
                      2,
                      "-o out.jpg: JPEG cannot carry alpha, so the key would be lost; write a format that can (.png, "
                      ".tif or .exr), or give this file as --matte",
                      {},
                      {}},
        AlphaRuleCase{"effect_to_jpeg", {"effect", "fg.png", "-o", "out.jpg"}, 2, "JPEG cannot carry alpha", {}, {}},
        AlphaRuleCase{"composite_with_alpha_to_jpeg", {"composite", "fga.png", "bg.png", "-o", "out.jpg"}, 2,
                      "JPEG cannot carry alpha", {}, {}},
        AlphaRuleCase{"composite_of_opaque_inputs_to_jpeg",
                      {"composite", "fg.png", "bg.png", "-o", "out.jpg"}, 0, "", {"out.jpg"}, {3}},
        AlphaRuleCase{"matte_and_preview_to_jpeg",
                      {"key", "fg.png", "-o", "out.png", "--matte", "matte.jpg", "--preview", "preview.jpg"},
                      0,
                      "",
                      {"out.png", "matte.jpg", "preview.jpg"},
                      {4, 1, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

using Composite = ScratchTest;

TEST_F(Composite, ForegroundCoversBackgroundExceptWhereItIsTheKey) {
    const Image fg = NearBlueScreen(21, 13, 4, Sample::U16, 11);
    Image bg = Image::Make(21, 13, 3, Sample::U16);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x)
            for (int c = 0; c < 3; ++c) bg.At(x, y, c) = (x * 3001 + y * 977 + c * 12345) % 65536;
    WriteImage(Path("fg.png"), fg);
    WriteImage(Path("bg.tif"), bg);
    const RunResult r = RunTarnwick({"composite", P("fg.png"), P("bg.tif"), "-o", P("comp.tif"), "--key", "0,0,255",
                                     "--threshold", "12,12,20"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const FilterKey key = FilterKey::FromDialog({0, 0, 255}, {12, 12, 20});
    const Image got = ReadImage(Path("comp.tif"));
    ASSERT_EQ(got.channels, 4);
    int keyed = 0;
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x) {
            // The foreground is a 16-bit picture, so its samples are already in the key's units
            // and need no To16.
            const bool m = key.Matches(fg.At(x, y, 0), fg.At(x, y, 1), fg.At(x, y, 2));
            keyed += m;
            for (int c = 0; c < 4; ++c) {
                // The result is a choice, not a blend: a keyed pixel takes the background's colour
                // and, as that file has no alpha, full opacity. Any other pixel keeps the
                // foreground's colour and alpha, even when that alpha is partial.
                const double want = m ? (c < 3 ? bg.At(x, y, c) : 65535.0) : fg.At(x, y, c);
                ASSERT_EQ(got.At(x, y, c), want) << x << "," << y << " channel " << c;
            }
        }
    EXPECT_GT(keyed, 0);
    // The summary counts the pixels where the background shows.
    EXPECT_NE(r.out.find(std::to_string(keyed) + " keyed"), std::string::npos) << r.out;
}

struct SizeCase {
    const char* name;
    const char* fg;
    const char* bg;
    int frames;  // of whichever input is a pattern; 0: two single images
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class CompositeSizes : public ScratchTest, public ::testing::WithParamInterface<SizeCase> {};

// Said once, before any frame runs, however many frames share the mismatch.
TEST_P(CompositeSizes, DifferentSizesAreRefusedOnceAndNothingIsWritten) {
    const SizeCase& c = GetParam();
    // A name with # stands for a sequence: fg.####.png with 12 frames writes fg.0001.png to
    // fg.0012.png. Only the height varies; the width is always 8.
    auto write = [&](const char* name, int h) {
        const std::string n = name;
        if (n.find('#') == std::string::npos) return WriteImage(Path(n), Image::Make(8, h, 3, Sample::U8));
        for (int f = 1; f <= c.frames; ++f) {
            char file[32];
            std::snprintf(file, sizeof file, "%s.%04d.png", n.substr(0, n.find('.')).c_str(), f);
            WriteImage(Path(file), Image::Make(8, h, 3, Sample::U8));
        }
    };
    write(c.fg, 6);
    write(c.bg, 5);
    // Taken after the inputs are written, so any difference at the end comes from the run itself.
    const auto before = Files();
    // The names are relative, so the run below must start in the scratch directory. Four jobs give
    // several workers the chance to repeat the message if the check were made per frame.
    std::vector<std::string> args{"composite", c.fg, c.bg, "-j", "4"};
    if (c.frames) args.insert(args.end(), {"--frames", "1-" + std::to_string(c.frames), "-o", "comp.####.png"});
    else args.insert(args.end(), {"-o", "comp.png"});
    const RunResult r = RunTarnwick(args, Dir());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("8 x 6"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("8 x 5"), std::string::npos) << r.err;
    const auto at = r.err.find("same size");
    ASSERT_NE(at, std::string::npos) << r.err;
    // The search resumes just past the first hit, so a second copy of the message fails the test.
    EXPECT_EQ(r.err.find("same size", at + 1), std::string::npos) << r.err;
    EXPECT_EQ(Files(), before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompositeSizes,
                         ::testing::Values(SizeCase{"two_images", "fg.png", "bg.png", 0},
                                           SizeCase{"sequence_over_a_still", "fg.####.png", "bg.png", 12},
                                           SizeCase{"still_over_a_sequence", "fg.png", "bg.####.png", 12},
                                           SizeCase{"two_sequences", "fg.####.png", "bg.####.png", 12}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick_cli_test
