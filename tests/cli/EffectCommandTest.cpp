// tarnwick effect: the render effect's pass on real files at each frame's time, its settings
// from options and scene files, and tarnwick info.
#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Oracles.h"

namespace tarnwick_cli_test {
namespace {

using json = nlohmann::json;

// Key times in a scene file are in ticks: a key at frame 5 is expected at 5 * 160 = 800.
constexpr int kTicksPerFrame = 160;

// Pixels around a key colour (given in 16-bit) with varied alpha: near, on and past every
// threshold edge.
Image AroundKey(std::array<int, 3> key16, int w, int h, unsigned seed) {
    Image im = Image::Make(w, h, 4, Sample::U16);
    unsigned s = seed;
    // A linear congruential generator modulo 2^32. Its low bits repeat after short cycles, so the
    // lowest 8 are dropped and the next 16 give 0 to 65535.
    auto next = [&] { return s = s * 1103515245u + 12345u, (s >> 8) & 0xFFFF; };
    // Raw 16-bit alphas. 39, 40 and 41 lie on both sides of the --alpha 40 that
    // OptionsSetEveryParameter gives.
    const int alphas[] = {0, 1, 20, 39, 40, 41, 255, 256, 65535, 65500};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int spread = (next() % 4 == 0) ? 65535 : 12000;
                // With a spread of 12000 the remainder by 24001 gives an offset of -12000 to
                // 12000. The sum can leave 16 bits, as 65280 + 12000 = 77280 does, so it is
                // clamped.
                im.At(x, y, c) = std::clamp(key16[c] + int(next() % (2 * spread + 1)) - spread, 0, 65535);
            }
            im.At(x, y, 3) = alphas[next() % 10];
        }
    return im;
}

// Checks a result pixel by pixel against the oracle: colour must come through unchanged, and alpha
// must be what fx.Alpha works out from the input pixel. The input needs four channels, as its
// alpha is read too. A failed ASSERT returns from this function alone, and the calling test goes
// on.
void ExpectEffect(const Image& in, const Image& got, const EffectKey& fx) {
    ASSERT_EQ(got.width, in.width);
    ASSERT_EQ(got.channels, 4);
    int matched = 0;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(got.At(x, y, c), in.At(x, y, c));
            const std::uint16_t a = fx.Alpha(in.At(x, y, 0), in.At(x, y, 1), in.At(x, y, 2), in.At(x, y, 3));
            matched += a == (fx.invert ? 0xFFFF : 0);
            ASSERT_EQ(got.At(x, y, 3), a) << "pixel " << x << "," << y;
        }
    // An image wholly keyed or wholly kept would agree with a tool that writes one constant alpha,
    // so the input must give some of each.
    EXPECT_GT(matched, 0);
    EXPECT_LT(matched, in.width * in.height);
}

using Effect = ScratchTest;

TEST_F(Effect, DefaultsKeyPureBlueWithThresholdTwo) {
    const Image in = AroundKey({0, 0, 0xFF00}, 40, 30, 1);
    WriteImage(Path("in.png"), in);
    // No --color or --threshold here: the key and thresholds handed to the oracle below are the
    // tool's defaults.
    const RunResult r = RunTarnwick({"effect", P("in.png"), "-o", P("out.png"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectEffect(in, ReadImage(Path("out.png")), EffectKey::From({0, 0, 1}, {2, 2, 2}));
}

TEST_F(Effect, OptionsSetEveryParameter) {
    const Image in = AroundKey({0x1000, 0x2000, 0xE000}, 48, 32, 2);
    WriteImage(Path("in.tif"), in);
    const RunResult r = RunTarnwick({"effect", P("in.tif"), "-o", P("out.tif"), "--color", "#1020e0",
                                     "--threshold", "30,40,50", "--ignore-background", "--alpha", "40", "--invert",
                                     "--save-scene", P("used.tscene"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Colour bytes and thresholds move up 8 bits to the 16-bit scale: 0x10 becomes 0x1000 and 30
    // becomes 7680. Alpha 40 goes in unshifted.
    EffectKey fx{{0x1000, 0x2000, 0xE000}, {30 << 8, 40 << 8, 50 << 8}, true, 40, true};
    ExpectEffect(in, ReadImage(Path("out.tif")), fx);

    // The block holds red at index 1, green at index 3 and blue at index 2.
    const json scene = json::parse(ReadBytes(Path("used.tscene")));
    std::map<int, json> params;
    for (const auto& o : scene["objects"])
        if (o["kind"] == "paramBlock")
            for (const auto& p : o["params"]) params[p["id"].get<int>()] = p;
    // Must come before the lookups: operator[] on the map adds a null entry for an id that is
    // absent.
    ASSERT_EQ(params.size(), 7u);
    EXPECT_EQ(params[1]["keys"][0]["value"], 30);
    EXPECT_EQ(params[3]["keys"][0]["value"], 40);
    EXPECT_EQ(params[2]["keys"][0]["value"], 50);
    // The two switches, 4 and 6, hold a plain value. The others keep theirs in a key list, even
    // when it doesn't change over time.
    EXPECT_EQ(params[4]["value"], 1);
    EXPECT_EQ(params[5]["keys"][0]["value"], 40);
    EXPECT_EQ(params[6]["value"], 1);
    const auto colour = params[0]["keys"][0]["value"];
    EXPECT_NEAR(colour[0].get<double>(), 0x10 / 255.0, 1e-6);
    EXPECT_NEAR(colour[2].get<double>(), 0xe0 / 255.0, 1e-6);
}

TEST_F(Effect, HexColoursGiveExactlyThoseKeyBytes) {
    // Every byte, one per column: the pixel equal to the byte's 16-bit key matches, the one a
    // threshold (1 << 8) away does not.
    Image in = Image::Make(256, 2, 4, Sample::U16);
    for (int b = 0; b < 256; ++b) {
        for (int y = 0; y < 2; ++y) {
            // For byte 255 the second row would be 65280 + 256 = 65536, which is capped at 65535.
            in.At(b, y, 0) = std::min(65535, (b << 8) + (y ? 256 : 0));
            in.At(b, y, 1) = in.At(b, y, 0);
            in.At(b, y, 2) = in.At(b, y, 0);
            in.At(b, y, 3) = 30000;
        }
    }
    WriteImage(Path("in.png"), in);
    for (int b : {0, 1, 51, 127, 128, 200, 254, 255}) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", b, b, b);
        const RunResult r = RunTarnwick({"effect", P("in.png"), "-o", P("out.png"), "--color", hex, "--threshold",
                                         "1", "--overwrite", "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image got = ReadImage(Path("out.png"));
        EXPECT_EQ(got.At(b, 0, 3), 0) << hex;
        // Column 255 has no pixel a full 256 above its key: the capped value is 255 away, still
        // inside the threshold.
        if (b < 255) {
            // A pixel that doesn't match comes out fully opaque rather than with its input alpha
            // of 30000.
            EXPECT_EQ(got.At(b, 1, 3), 65535) << hex;
        }
    }
}

// Column d differs from the key by d steps of 256 on red: a threshold t keys exactly t columns.
Image RedSteps(int w) {
    Image im = Image::Make(w, 1, 3, Sample::U16);
    for (int d = 0; d < w; ++d) {
        // The comparison is strict: with threshold 2, columns 0 and 1 (red 0 and 256) are keyed
        // and column 2 (red 512) is not. A width above 256 would overflow 16 bits.
        im.At(d, 0, 0) = d * 256;
        im.At(d, 0, 2) = 0xFF00;
    }
    return im;
}

// Counts the columns of row 0 with alpha 0. That means keyed in a result written without --invert,
// and the image must have an alpha channel.
int KeyedColumns(const Image& im) {
    int n = 0;
    for (int x = 0; x < im.width; ++x) n += im.At(x, 0, 3) == 0;
    return n;
}

std::string Name(const char* stem, int f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%04d.png", stem, f);
    return buf;
}

TEST_F(Effect, AnimatedValuesAreReadAtEachFramesTime) {
    for (int f = 1; f <= 5; ++f) WriteImage(Path(Name("beauty", f)), RedSteps(64));
    // The frames given, or found from the pattern: each is read at its own time.
    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "--frames 1-5" : "frames found");
        // A threshold is given as value@frame. Up to three frames are worked on at once, so a
        // value must follow the frame and not the order of the work.
        std::vector<std::string> args{"effect", P("beauty.####.png"), "-o", P("keyed.####.png"), "--threshold", "2@1",
                                      "--threshold", "42@5", "-j", "3", "--save-scene", P("anim.tscene"), "-q",
                                      "--overwrite"};
        if (given) args.insert(args.end(), {"--frames", "1-5"});
        const RunResult r = RunTarnwick(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Linear between the keys at frames 1 and 5, rounded to nearest.
        const int expected[] = {2, 12, 22, 32, 42};
        // The step is (42 - 2) / 4 = 10 a frame, so frame 3 gives 2 + 2 * 10 = 22 keyed columns.
        for (int f = 1; f <= 5; ++f) EXPECT_EQ(KeyedColumns(ReadImage(Path(Name("keyed", f)))), expected[f - 1]) << f;
    }

    const json scene = json::parse(ReadBytes(Path("anim.tscene")));
    EXPECT_EQ(scene["ticksPerFrame"], kTicksPerFrame);
    for (const auto& o : scene["objects"])
        if (o["kind"] == "paramBlock")
            for (const auto& p : o["params"])
                if (p["id"] == 1) {
                    ASSERT_EQ(p["keys"].size(), 2u);
                    EXPECT_EQ(p["keys"][0]["time"], 1 * kTicksPerFrame);
                    EXPECT_EQ(p["keys"][1]["time"], 5 * kTicksPerFrame);
                }
}

TEST_F(Effect, ASingleImageIsAtTheFrameGiven) {
    WriteImage(Path("beauty.png"), RedSteps(64));
    // The file name holds no frame number, so --frame sets the time: frame 5 is halfway from 0 at
    // frame 0 to 40 at frame 10, which gives 20.
    const RunResult r = RunTarnwick({"effect", P("beauty.png"), "-o", P("keyed.png"), "--threshold", "0@0",
                                     "--threshold", "40@10", "--frame", "5", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(KeyedColumns(ReadImage(Path("keyed.png"))), 20);
}

TEST_F(Effect, ASavedSceneReadBackKeysTheSame) {
    for (int f = 1; f <= 3; ++f) WriteImage(Path(Name("beauty", f)), RedSteps(64));
    RunResult r = RunTarnwick({"effect", P("beauty.####.png"), "--frames", "1-3", "-o", P("a.####.png"),
                               "--threshold", "5@1", "--threshold", "25@3", "--save-scene", P("shot.tscene"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunTarnwick({"effect", P("beauty.####.png"), "--frames", "1-3", "-o", P("b.####.png"), "--scene",
                     P("shot.tscene"), "--save-scene", P("again.tscene"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("again.tscene")), ReadBytes(Path("shot.tscene")));
    for (int f = 1; f <= 3; ++f)
        EXPECT_EQ(KeyedColumns(ReadImage(Path(Name("b", f)))), 5 + 10 * (f - 1)) << f;
    // Options given with a scene change only their own parameters.
    r = RunTarnwick({"effect", P("beauty.0002.png"), "-o", P("c.png"), "--scene", P("shot.tscene"), "--invert",
                     "--frame", "2", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image c = ReadImage(Path("c.png"));
    // The scene's threshold at frame 2 is 15, and --invert swaps the two results: column 14
    // matches and turns opaque, column 15 doesn't and turns transparent.
    EXPECT_EQ(c.At(14, 0, 3), 65535);
    EXPECT_EQ(c.At(15, 0, 3), 0);
}

TEST_F(Effect, ABrokenSceneIsRefusedNamingTheFile) {
    WriteImage(Path("beauty.png"), RedSteps(8));
    WriteBytes(Path("bad.tscene"), "{\"format\": \"tarnwick-scene\", \"version\": 1, \"effects\": [");
    const RunResult r = RunTarnwick({"effect", P("beauty.png"), "-o", P("out.png"), "--scene", P("bad.tscene")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(P("bad.tscene")), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
}

using Info = ScratchTest;

TEST_F(Info, DescribesTheLibraryItsClassesAndTheEffectsParameters) {
    const RunResult r = RunTarnwick({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* text :
         {"Tarnwick Image Compositor", "196609792", "\"Tarnwick\"", "\"Image Filter\"", "0x481278b7, 0x6c8e0027",
          "0x00000e00", "\"Tarnwick Effect\"", "\"Render Effect\"", "0x64e53c27, 0x1e6118a0", "0x00001090"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // Names and dimensions as the effect answers messages 251 and 252, by index.
    const char* rows[] = {"0  \"Color\"", "1  \"Red\"", "2  \"Blue\"", "3  \"Green\"", "4  \"Ignore Background\"",
                          "5  \"Alpha\"", "6  \"Invert effect\""};
    std::size_t at = 0;
    for (const char* row : rows) {
        // Searching on from the previous row's start makes the rows appear in index order.
        at = r.out.find(row, at);
        ASSERT_NE(at, std::string::npos) << row << "\n" << r.out;
        const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(line.find(row[0] == '0' ? "color255" : "default"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace tarnwick_cli_test
