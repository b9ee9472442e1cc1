// The filter's settings block as tarnwick builds, stores and reads it; the key picked from a
// pixel; the matte, preview and premultiplied outputs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CliSupport.h"
#include "Oracles.h"

namespace tarnwick_cli_test {
namespace {

// Builds the expected block as raw bytes: a 4-byte version, four 2-byte key values and three
// 4-byte thresholds, 24 bytes with no gaps. Values are copied in the host's byte order, so on a
// little-endian machine 0x12FF lands as FF 12.
std::string Block(std::int32_t version, std::uint16_t kr, std::uint16_t kg, std::uint16_t kb, std::uint16_t ka,
                  std::int32_t tr, std::int32_t tg, std::int32_t tb) {
    // The length is given explicitly because the block may contain zero bytes; comparing two
    // std::string values then covers every byte and the size too.
    std::string b(24, '\0');
    auto put = [&](std::size_t at, const void* v, std::size_t n) { std::memcpy(b.data() + at, v, n); };
    put(0, &version, 4);
    put(4, &kr, 2);
    put(6, &kg, 2);
    put(8, &kb, 2);
    put(10, &ka, 2);
    put(12, &tr, 4);
    put(16, &tg, 4);
    put(20, &tb, 4);
    return b;
}

// Red rises by 16 per column, green by 16 per row, and blue mirrors red as 255 - red. Up to 16
// columns or rows nothing wraps; the top left corner is pure blue (0, 0, 255), which gives a blue
// key something to match.
Image Gradient(int w, int h) {
    Image im = Image::Make(w, h, 3, Sample::U8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            im.At(x, y, 0) = (x * 16) % 256;
            im.At(x, y, 1) = (y * 16) % 256;
            im.At(x, y, 2) = 255 - (x * 16) % 256;
        }
    return im;
}

// Alpha of a keyed output, for comparing two runs.
std::vector<double> Alphas(const Image& im) {
    // Reads channel 3, so the image must have an alpha channel. Values go in row by row, which
    // makes equal vectors mean equal alpha pixel for pixel when the sizes match.
    std::vector<double> a;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) a.push_back(im.At(x, y, 3));
    return a;
}

// One set of command-line options and the exact bytes --save-config must write for them.
struct BlockCase {
    const char* name;
    std::vector<std::string> options;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BlockCase's namespace.
// Failures then show the case name instead of raw bytes.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class SavedBlock : public ScratchTest, public ::testing::WithParamInterface<BlockCase> {};

// OK in the Control dialog stores all six values, (v << 8) | 0xFF, whichever controls changed.
TEST_P(SavedBlock, IsWhatTheControlDialogsOkStores) {
    WriteImage(Path("in.png"), Gradient(4, 4));
    std::vector<std::string> args{"key", P("in.png"), "-o", P("out.png"), "--save-config", P("used.tflt"), "-q"};
    // An empty option list leaves a plain key run, which is how the defaults case reaches the
    // filter's own block.
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const RunResult r = RunTarnwick(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("used.tflt")), GetParam().expected);
}

// Each value v given as an option is stored as (v << 8) | 0xFF, so threshold 10 becomes 0x0AFF.
// Controls that were not given are rewritten from their high byte: with a key alone, the default
// threshold 512 (0x0200) becomes 0x02FF, and with a threshold alone, the default red 0xFF00
// becomes 0xFFFF. The fourth key value stays 0 throughout.
INSTANTIATE_TEST_SUITE_P(
    Options, SavedBlock,
    ::testing::Values(
        // Without key options the filter's own defaults are used, untouched by the dialog.
        BlockCase{"defaults", {}, Block(100, 0xFF00, 0, 0, 0, 512, 512, 512)},
        // A threshold alone also stores the key as the dialog shows it.
        BlockCase{"threshold_only", {"--threshold", "10"}, Block(100, 0xFFFF, 0x00FF, 0x00FF, 0, 0x0AFF, 0x0AFF, 0x0AFF)},
        BlockCase{"threshold_per_channel", {"--threshold", "0,128,255"},
                  Block(100, 0xFFFF, 0x00FF, 0x00FF, 0, 0x00FF, 0x80FF, 0xFFFF)},
        BlockCase{"key_hex_only", {"--key", "#12aB7f"}, Block(100, 0x12FF, 0xABFF, 0x7FFF, 0, 0x02FF, 0x02FF, 0x02FF)},
        BlockCase{"key_and_threshold", {"--key", "0,0,255", "--threshold", "30,40,50"},
                  Block(100, 0x00FF, 0x00FF, 0xFFFF, 0, 0x1EFF, 0x28FF, 0x32FF)}));

using StoredBlock = ScratchTest;

// Keys once from options and once from the block that run saved. The second run gets no key or
// threshold option, so matching alpha has to come from the file.
TEST_F(StoredBlock, IsReadBackAndKeysAsTheOptionsDid) {
    WriteImage(Path("in.png"), Gradient(16, 16));
    RunResult r = RunTarnwick({"key", P("in.png"), "-o", P("a.png"), "--key", "0,0,255", "--threshold", "40,40,90",
                               "--save-config", P("shot.tflt"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunTarnwick({"key", P("in.png"), "-o", P("b.png"), "--config", P("shot.tflt"), "--save-config",
                     P("again.tflt"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("again.tflt")), ReadBytes(Path("shot.tflt")));
    EXPECT_EQ(Alphas(ReadImage(Path("b.png"))), Alphas(ReadImage(Path("a.png"))));
    const auto alphas = Alphas(ReadImage(Path("a.png")));
    // Two runs that keyed nothing would also agree, so at least one pixel must be transparent. Red
    // and green of 0, 16 and 32 are within 40 of the key and blue of 255, 239 and 223 within 90,
    // which puts the 3 x 3 corner in range.
    EXPECT_NE(std::count(alphas.begin(), alphas.end(), 0.0), 0);
}

// The dialog opens on the stored block: a threshold given on top keeps the stored key, and keyA
// is carried through untouched.
TEST_F(StoredBlock, OptionsChangeOnlyTheirControls) {
    WriteImage(Path("in.png"), Gradient(4, 4));
    // The low bytes differ from 0xFF so that rewriting shows: 0x3412 must come back as 0x34FF. The
    // three thresholds differ from each other and must all give way to 9, stored as 0x09FF.
    WriteBytes(Path("stored.tflt"), Block(100, 0x3412, 0x7856, 0x0000, 0xBEEF, 0x500, 0x600, 0x700));
    const RunResult r = RunTarnwick({"key", P("in.png"), "-o", P("out.png"), "--config", P("stored.tflt"),
                                     "--threshold", "9", "--save-config", P("used.tflt"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("used.tflt")), Block(100, 0x34FF, 0x78FF, 0x00FF, 0xBEEF, 0x09FF, 0x09FF, 0x09FF));
}

// The cases sit directly on either side of what is accepted: versions 99 and 101 around 100, and
// lengths 23 and 25 around 24.
TEST_F(StoredBlock, BadBlocksAreRefusedNamingTheFile) {
    WriteImage(Path("in.png"), Gradient(4, 4));
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"v99.tflt", Block(99, 0, 0, 0, 0, 0, 0, 0), "version 99"},
        {"v101.tflt", Block(101, 0, 0, 0, 0, 0, 0, 0), "version 101"},
        {"short.tflt", Block(100, 0, 0, 0, 0, 0, 0, 0).substr(0, 23), "23 bytes"},
        {"long.tflt", Block(100, 0, 0, 0, 0, 0, 0, 0) + "x", "25 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path(c.name), c.bytes);
        const RunResult r = RunTarnwick({"key", P("in.png"), "-o", P("out.png"), "--config", P(c.name)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(P(c.name)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The cases share one output path, so a refused run that still wrote an image would be
        // caught here.
        EXPECT_FALSE(fs::exists(Path("out.png")));
    }
    // A settings file that does not exist ends the same way as a malformed one: exit code 1 and
    // the path in the message.
    const RunResult missing = RunTarnwick({"key", P("in.png"), "-o", P("out.png"), "--config", P("none.tflt")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find(P("none.tflt")), std::string::npos) << missing.err;
}

using Pick = ScratchTest;

// The key is the picked pixel's 16-bit channels' high bytes, as the dialog's swatch shows them.
TEST_F(Pick, TakesTheHighBytesOfThePixel) {
    // The low bytes AB, CD and EF are neither 0 nor FF, so storing the full 16-bit value would
    // differ from the expected 0x12FF, 0x34FF and 0x56FF.
    Image im = Image::Make(5, 4, 3, Sample::U16);
    im.At(3, 2, 0) = 0x12AB;
    im.At(3, 2, 1) = 0x34CD;
    im.At(3, 2, 2) = 0x56EF;
    WriteImage(Path("in.tif"), im);
    const RunResult r = RunTarnwick({"key", P("in.tif"), "-o", P("out.tif"), "--pick", "3,2", "--threshold", "1",
                                     "--save-config", P("used.tflt"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("used.tflt")), Block(100, 0x12FF, 0x34FF, 0x56FF, 0, 0x01FF, 0x01FF, 0x01FF));
    // Threshold 1 (0x1FF) around 0x12FF: the picked pixel itself is within it.
    EXPECT_EQ(ReadImage(Path("out.tif")).At(3, 2, 3), 0.0);
}

TEST_F(Pick, OutsideTheImageIsRefused) {
    WriteImage(Path("in.png"), Gradient(5, 4));
    // Columns run from 0 to 4, so 5 is the first one outside, while row 0 is valid. The exit code
    // is 2 here, unlike the 1 for a bad settings file, and the message gives both the option and
    // the image size.
    const RunResult r = RunTarnwick({"key", P("in.png"), "-o", P("out.png"), "--pick", "5,0"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--pick 5,0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("5 x 4"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
}

using ExtraOutputs = ScratchTest;

TEST_F(ExtraOutputs, MatteIsTheAlphaAndPreviewIsTheResultOverACheckerboard) {
    Image in = Image::Make(40, 20, 4, Sample::U16);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // The left half lies near the key: blue 0xFF00 is 0xFF below the stored 0xFFFF, well
            // within threshold 0x08FF. The right half has red of at least 40000 and blue of at
            // most 1741, far outside it.
            const bool screen = x < 20;
            in.At(x, y, 0) = screen ? 0x0010 : 40000 + x * 11;
            in.At(x, y, 1) = screen ? 0x0020 : 20000 + y * 13;
            in.At(x, y, 2) = screen ? 0xFF00 : 1000 + x * y;
            // An input alpha that is neither 0 nor full scale shows that the key's result replaces
            // it rather than mixing with it.
            in.At(x, y, 3) = 12345;
        }
    WriteImage(Path("in.png"), in);
    const RunResult r = RunTarnwick({"key", P("in.png"), "-o", P("out.png"), "--key", "0,0,255", "--threshold", "8",
                                     "--matte", P("matte.tif"), "--preview", P("preview.png"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image out = ReadImage(Path("out.png")), matte = ReadImage(Path("matte.tif")),
                preview = ReadImage(Path("preview.png"));
    ASSERT_EQ(matte.channels, 1);
    ASSERT_EQ(preview.channels, 3);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const double a = out.At(x, y, 3);
            ASSERT_EQ(a, x < 20 ? 0.0 : 65535.0);
            ASSERT_EQ(matte.At(x, y, 0), a);
            // 16-pixel squares, dark and light grey.
            const double check = (((x / 16) + (y / 16)) % 2) ? 0xAAAA : 0x5555;
            for (int c = 0; c < 3; ++c) {
                // Where alpha is 0 this leaves the grey, and where it is 65535 the output colour.
                // Since want is whole, a tolerance of 0.5 still admits no other whole value.
                const double want = std::floor((out.At(x, y, c) * a + check * (65535 - a)) / 65535 + 0.5);
                ASSERT_NEAR(preview.At(x, y, c), want, 0.5) << x << "," << y;
            }
        }
}

TEST_F(ExtraOutputs, PremultiplyScalesColourByAlpha) {
    Image fg = Image::Make(32, 2, 4, Sample::U16);
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 2; ++y) {
            fg.At(x, y, 0) = 65535 - x * 999;
            fg.At(x, y, 1) = x * 2047;
            fg.At(x, y, 2) = 30000 + y;
            // Reaches 0 at (0, 0) and 31 * 2114 + 1 = 65535 at (31, 1), so both ends of the alpha
            // range are covered.
            fg.At(x, y, 3) = x * 2114 + y;  // 0 .. 65535
        }
    WriteImage(Path("fg.tif"), fg);
    WriteImage(Path("bg.tif"), Image::Make(32, 2, 4, Sample::U16));
    // The key must match nothing, or the foreground's alpha would not survive to be multiplied.
    // Red never falls below 65535 - 31 * 999 = 34566, far from a key byte of 1 with threshold 0.
    const RunResult r = RunTarnwick({"composite", P("fg.tif"), P("bg.tif"), "-o", P("out.tif"), "--premultiply",
                                     "--key", "#010101", "--threshold", "0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image got = ReadImage(Path("out.tif"));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 32; ++x) {
            const double a = fg.At(x, y, 3);
            ASSERT_EQ(got.At(x, y, 3), a);
            // Rounds to nearest: at (1, 0) red is 64536 and alpha 2114, giving 2081.77 and so
            // 2082, where truncation would give 2081.
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(got.At(x, y, c), std::floor(fg.At(x, y, c) * a / 65535 + 0.5)) << x << "," << y << "," << c;
        }
}

struct RangeCase {
    const char* name;
    const char* command;     // "key" (--key) or "effect" (--color)
    const char* colour;      // blue key, in any notation; red and green are 0
    const char* threshold;
    int low, high;           // the 8-bit blue values keyed, as --help states them
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class ThresholdRanges : public ScratchTest, public ::testing::WithParamInterface<RangeCase> {};

// Every 8-bit blue value over red and green 0: what each command keys is the range --help
// states for key byte K and threshold T (the filter K-T..K+T+1, the effect K-T..K+T-1), whichever
// notation gives the key.
TEST_P(ThresholdRanges, AreWhatHelpStates) {
    const RangeCase& c = GetParam();
    Image ramp = Image::Make(256, 1, 3, Sample::U8);
    // Column number equals blue value, so a column in the result names the value that was or was
    // not keyed.
    for (int b = 0; b < 256; ++b) ramp.At(b, 0, 2) = b;
    WriteImage(Path("ramp.png"), ramp);
    // Converted to std::string because comparing the two C strings directly would compare
    // pointers.
    const bool filter = std::string(c.command) == "key";
    const RunResult r = RunTarnwick({c.command, P("ramp.png"), "-o", P("out.png"), filter ? "--key" : "--color",
                                     c.colour, "--threshold", c.threshold, "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image got = ReadImage(Path("out.png"));
    // Values outside the range are checked as well, so keying too much fails just like keying too
    // little. EXPECT lets the loop go on and list each wrong value.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(got.At(b, 0, 3) == 0, b >= c.low && b <= c.high) << "blue " << b;
}

// Bounds are clipped to 0..255, and a value exactly at the limit is not keyed. With key equal to
// threshold, 0 is therefore left out and the range starts at 1. For key 250 and threshold 4 the
// filter's limit is 0xFAFF + 0x04FF = 0xFFFE, just below full scale, so 255 stays out and the
// range ends at 254. The 10,10,0 thresholds keep red and green 0 in range while blue gets
// threshold 0. A key of 0.5f means 127, not 128.
INSTANTIATE_TEST_SUITE_P(
    Notations, ThresholdRanges,
    ::testing::Values(RangeCase{"filter_help_example", "key", "0,0,255", "10", 245, 255},
                      RangeCase{"filter_key_0", "key", "#000000", "10", 0, 11},
                      RangeCase{"filter_key_equals_threshold", "key", "0,0,10", "10", 1, 21},
                      RangeCase{"filter_threshold_0", "key", "0,0,0f", "10,10,0", 1, 1},
                      RangeCase{"filter_half_is_127", "key", "0,0,0.5f", "2", 125, 130},
                      RangeCase{"filter_top_edge", "key", "0,0,250", "4", 246, 254},
                      RangeCase{"effect_help_example", "effect", "0,0,255", "10", 245, 255},
                      RangeCase{"effect_key_0", "effect", "0,0,0", "10", 0, 9},
                      RangeCase{"effect_key_equals_threshold", "effect", "#00000a", "10", 1, 19},
                      RangeCase{"effect_unit_blue", "effect", "0,0,1.0F", "1", 254, 255},
                      RangeCase{"effect_half_is_127", "effect", "0,0,0.5f", "2", 125, 128}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick_cli_test
