// Colour-managed runs of tarnwick on real files: PNG into OpenEXR linearises, OpenEXR into PNG
// encodes, the key applies in the space the plug-in keys in, a composite's inputs meet in the
// working space, a file's own tag wins over its format's convention, every mistake is named,
// and a run without these options neither converts nor loads OpenColorIO.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfStringAttribute.h>

#include "CliSupport.h"
#include "TestConfig.h"

namespace {

using namespace tarnwick_cli_test;
using namespace tarnwick_colour_test;

class ColourRunTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        WriteText(Path("test.ocio"), kTestConfig);
    }
    // 256 x 1, 8-bit RGB: red climbs through every level, green falls, blue steps.
    fs::path Ramp() {
        Image im = Image::Make(256, 1, 3, Sample::U8);
        for (int x = 0; x < 256; ++x) {
            im.At(x, 0, 0) = x;
            im.At(x, 0, 1) = 255 - x;
            im.At(x, 0, 2) = (x * 7) % 256;
        }
        WriteImage(Path("ramp.png"), im);
        return Path("ramp.png");
    }
    // 64 x 1 half RGB with values from 0 to 1 (red linear, green squared, blue cubed), and
    // `tag` as its oiio:ColorSpace attribute when given.
    fs::path LinearPlate(const std::string& name, const std::string& tag = "") {
        Imf::Header header(64, 1);
        if (!tag.empty()) header.insert("oiio:ColorSpace", Imf::StringAttribute(tag));
        std::vector<Imf::Rgba> row(64);
        for (int x = 0; x < 64; ++x) row[std::size_t(x)] = Imf::Rgba(Plate(x, 0), Plate(x, 1), Plate(x, 2), 1.0f);
        Imf::RgbaOutputFile out(P(name).c_str(), header, Imf::WRITE_RGB);
        out.setFrameBuffer(row.data(), 1, 0);
        out.writePixels(1);
        return Path(name);
    }
    static float Plate(int x, int c) { return float(half(std::pow(x / 63.0, 1.0 + c))); }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// A unit value in the tool's 16-bit working pixels.
double Sixteen(double unit) { return double(std::lround(std::clamp(unit, 0.0, 1.0) * 65535.0)); }
// A float input's linear value encoded into a 16-bit output, rounded once (from the input's own
// sample, not from the 16-bit working pixels).
double EncodedSixteen(double linear) { return Sixteen(SrgbEncode(linear)); }

TEST_F(ColourRunTest, PngIntoOpenExrLinearisesWithEitherConfig) {
    const fs::path ramp = Ramp();
    for (const std::vector<std::string>& config : {std::vector<std::string>{}, {"--ocio", P("test.ocio")}}) {
        SCOPED_TRACE(config.empty() ? "built-in" : "test.ocio");
        std::vector<std::string> args{"key", ramp.string(), "-o", P("lin.exr"), "--color-managed", "--overwrite"};
        args.insert(args.end(), config.begin(), config.end());
        const RunResult r = RunTarnwick(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string linear = config.empty() ? "linear" : "Linear Rec.709";
        const std::string srgb = config.empty() ? "sRGB" : "sRGB Encoded Rec.709";
        EXPECT_TRUE(Has(r.out, "-o " + P("lin.exr") + " is written as " + linear)) << r.out;
        EXPECT_TRUE(Has(r.out, "converted from IN's own samples, " + srgb + " -> " + linear)) << r.out;
        EXPECT_TRUE(Has(r.out, "IN " + ramp.string() + " is " + srgb + " (8-bit PNG, sRGB by convention)")) << r.out;
        const Image out = ReadImage(Path("lin.exr"));
        ASSERT_EQ(out.sample, Sample::Half);
        ASSERT_EQ(out.width, 256);
        for (int x = 0; x < 256; ++x)
            for (int c = 0; c < 3; ++c) {
                const double want = SrgbDecode(((c == 0 ? x : c == 1 ? 255 - x : (x * 7) % 256)) / 255.0);
                ASSERT_NEAR(out.At(x, 0, c), want, 1e-3 * want + 1e-7) << "x " << x << " channel " << c;
            }
        EXPECT_EQ(ReadAttribute(Path("lin.exr"), "oiio:ColorSpace"), linear);
    }
}

TEST_F(ColourRunTest, OpenExrIntoPngEncodes) {
    LinearPlate("plate.exr");
    const RunResult r = RunTarnwick({"key", P("plate.exr"), "-o", P("enc.png"), "--color-managed"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "is linear (half OpenEXR, scene-linear by convention)")) << r.out;
    EXPECT_TRUE(Has(r.out, "converted from IN's own samples, linear -> sRGB")) << r.out;
    const Image out = ReadImage(Path("enc.png"));
    ASSERT_EQ(out.sample, Sample::U16);  // a float input's depth, as far as PNG goes
    for (int x = 0; x < 64; ++x)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(out.At(x, 0, c), EncodedSixteen(Plate(x, c)), 1.0) << "x " << x << " channel " << c;
}

TEST_F(ColourRunTest, SameSpaceOnBothSidesChangesNoByte) {
    const fs::path ramp = Ramp();
    const RunResult plain = RunTarnwick({"key", ramp.string(), "-o", P("plain.png"), "--key", "20,235,140"});
    const RunResult managed =
        RunTarnwick({"key", ramp.string(), "-o", P("managed.png"), "--key", "20,235,140", "--color-managed"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(managed.exitCode, 0) << managed.err;
    EXPECT_TRUE(Has(managed.out, "not converted")) << managed.out;
    EXPECT_EQ(ReadBytes(Path("plain.png")), ReadBytes(Path("managed.png")));
    // The working space there and back keeps every 8-bit level.
    const RunResult linear =
        RunTarnwick({"key", ramp.string(), "-o", P("linear.png"), "--key-space", "linear", "--key", "1,2,3"});
    ASSERT_EQ(linear.exitCode, 0) << linear.err;
    const Image in = ReadImage(ramp), out = ReadImage(Path("linear.png"));
    for (int x = 0; x < 256; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out.At(x, 0, c), in.At(x, 0, c)) << "x " << x;
}

TEST_F(ColourRunTest, KeyAppliesToTheValuesOfTheKeySpace) {
    // Blue 188 is linear 0.503 (key byte 128 in linear); blue 128 is 128 as stored.
    Image im = Image::Make(2, 1, 3, Sample::U8);
    im.At(0, 0, 2) = 188;
    im.At(1, 0, 2) = 128;
    WriteImage(Path("two.png"), im);
    struct Case {
        std::vector<std::string> options;
        double alpha0, alpha1;
    };
    for (const Case& c : {Case{{}, 255, 0}, Case{{"--color-managed"}, 255, 0}, Case{{"--key-space", "linear"}, 0, 255},
                          Case{{"--ocio", P("test.ocio"), "--key-space", "scene_linear"}, 0, 255}}) {
        std::vector<std::string> args{"key", P("two.png"), "-o", P("k.png"), "--overwrite", "--key", "0,0,128",
                                      "--threshold", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = RunTarnwick(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image out = ReadImage(Path("k.png"));
        ASSERT_EQ(out.channels, 4);
        EXPECT_EQ(out.At(0, 0, 3), c.alpha0) << args.back();
        EXPECT_EQ(out.At(1, 0, 3), c.alpha1) << args.back();
    }
    // --pick reads the key in the key space too: the pixel keys itself.
    const RunResult picked =
        RunTarnwick({"key", P("two.png"), "-o", P("p.png"), "--key-space", "linear", "--pick", "0,0", "--threshold", "1"});
    ASSERT_EQ(picked.exitCode, 0) << picked.err;
    EXPECT_EQ(ReadImage(Path("p.png")).At(0, 0, 3), 0);
    EXPECT_EQ(ReadImage(Path("p.png")).At(1, 0, 3), 255);
}

TEST_F(ColourRunTest, CompositeInputsMeetInTheWorkingSpace) {
    // FG: sRGB PNG, keyed blue at even x, red 200 at odd x; BG: the linear OpenEXR plate.
    Image fg = Image::Make(64, 1, 3, Sample::U8);
    for (int x = 0; x < 64; ++x) fg.At(x, 0, x % 2 ? 0 : 2) = x % 2 ? 200 : 255;
    WriteImage(Path("fg.png"), fg);
    LinearPlate("bg.exr");
    for (const char* keySpace : {"", "linear"}) {
        SCOPED_TRACE(keySpace);
        std::vector<std::string> args{"composite", P("fg.png"), P("bg.exr"), "-o", P("comp.exr"), "--overwrite",
                                      "--color-managed", "--key", "0,0,255", "--threshold", "4"};
        if (*keySpace) args.insert(args.end(), {"--key-space", keySpace});
        const RunResult r = RunTarnwick(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string working = *keySpace ? "linear" : "sRGB";
        EXPECT_TRUE(Has(r.out, "keyed in " + working)) << r.out;
        EXPECT_TRUE(Has(r.out, *keySpace ? "BG " + P("bg.exr") + " is linear (half OpenEXR, scene-linear by convention), not converted"
                                         : "BG " + P("bg.exr") + " is linear (half OpenEXR, scene-linear by convention), converted linear -> sRGB"))
            << r.out;
        const Image out = ReadImage(Path("comp.exr"));
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) {
                const double want = x % 2 ? (c == 0 ? SrgbDecode(200 / 255.0) : 0.0) : Plate(x, c);
                ASSERT_NEAR(out.At(x, 0, c), want, 1e-3 * want + 2e-5) << "x " << x << " channel " << c;
            }
    }
}

TEST_F(ColourRunTest, AFilesTagWinsOverItsFormat) {
    struct Case {
        const char* tag;
        double want;  // the PNG's red at linear 1/63 x 32
    };
    const double l = Plate(32, 0);
    for (const Case& c : {Case{"", EncodedSixteen(l)}, Case{"sRGB", Sixteen(l)}, Case{"lin_srgb", EncodedSixteen(l)},
                          Case{"raw", Sixteen(l)}}) {
        SCOPED_TRACE(c.tag);
        LinearPlate("tagged.exr", c.tag);
        const RunResult r = RunTarnwick({"key", P("tagged.exr"), "-o", P("t.png"), "--color-managed", "--overwrite"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (*c.tag) {
            EXPECT_TRUE(Has(r.out, "(its oiio:ColorSpace tag)")) << r.out;
        }
        EXPECT_NEAR(ReadImage(Path("t.png")).At(32, 0, 0), c.want, 1.0);
    }
    // --colorspace overrides the tag.
    LinearPlate("tagged.exr", "sRGB");
    const RunResult r =
        RunTarnwick({"key", P("tagged.exr"), "-o", P("t.png"), "--colorspace", "linear", "--overwrite"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NEAR(ReadImage(Path("t.png")).At(32, 0, 0), EncodedSixteen(l), 1.0);
}

TEST_F(ColourRunTest, MistakesNameTheSpaceOrTheConfig) {
    const fs::path ramp = Ramp();
    LinearPlate("aces.exr", "ACEScg");
    WriteText(Path("damaged.ocio"), "ocio_profile_version: 2\ncolorspaces: [\n");
    struct Case {
        std::vector<std::string> args;
        std::string ocioVariable;
        int exitCode;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases{
        {{"--colorspace", "ACEScg"}, "", 2, {"--colorspace", "\"ACEScg\"", "the built-in colour spaces", "sRGB, linear, raw"}},
        {{"--ocio", P("test.ocio"), "--key-space", "nope"}, "", 2,
         {"--key-space", "\"nope\"", P("test.ocio"), "Linear Rec.709, sRGB Encoded Rec.709, raw"}},
        {{"--output-colorspace", "XYZ"}, P("test.ocio"), 2, {"--output-colorspace", "\"XYZ\"", P("test.ocio")}},
        {{"--ocio", P("damaged.ocio")}, "", 1, {P("damaged.ocio"), "OpenColorIO"}},
        {{"--color-managed"}, P("damaged.ocio"), 1, {P("damaged.ocio")}},
        {{"--ocio", P("missing.ocio")}, "", 2, {"--ocio", P("missing.ocio"), "no such config file"}},
        {{"--ocio", ""}, "", 2, {"--ocio needs a file name"}},
        {{"--color-managed"}, P("missing.ocio"), 1, {"$OCIO", P("missing.ocio")}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"key", ramp.string(), "-o", P("never.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildEnvironment env;
        if (!c.ocioVariable.empty()) env.Set("OCIO", c.ocioVariable);
        const RunResult r = RunTarnwick(args, {}, &env);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (const auto& part : c.said) EXPECT_TRUE(Has(r.err, part)) << part << " in: " << r.err;
        EXPECT_FALSE(fs::exists(Path("never.png")));
    }
    // A config without the sRGB space a PNG is in by convention is the config's fault, for an
    // input and an output alike.
    std::string noSrgb = kTestConfig;
    noSrgb.erase(noSrgb.find("  color_picking: sRGB Encoded Rec.709\n"), std::string("  color_picking: sRGB Encoded Rec.709\n").size());
    WriteText(Path("nosrgb.ocio"), noSrgb);
    LinearPlate("plain.exr");
    struct Missing {
        std::string input, output;
        std::vector<std::string> said;
    };
    for (const Missing& m : {Missing{ramp.string(), P("never.exr"), {ramp.string() + " (8-bit PNG)", "--colorspace"}},
                             Missing{P("plain.exr"), P("never.png"), {"-o " + P("never.png") + " (PNG)", "--output-colorspace"}}}) {
        const RunResult r = RunTarnwick({"key", m.input, "-o", m.output, "--ocio", P("nosrgb.ocio")});
        SCOPED_TRACE(m.output);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        for (const std::string& part : {P("nosrgb.ocio") + ": this colour config has no sRGB space", std::string("color_picking")})
            EXPECT_TRUE(Has(r.err, part)) << part << " in: " << r.err;
        for (const auto& part : m.said) EXPECT_TRUE(Has(r.err, part)) << part << " in: " << r.err;
        EXPECT_FALSE(fs::exists(m.output));
    }
    // A tag the config does not know is the file's problem.
    const RunResult tagged = RunTarnwick({"key", P("aces.exr"), "-o", P("never.png"), "--color-managed"});
    EXPECT_EQ(tagged.exitCode, 1);
    EXPECT_TRUE(Has(tagged.err, P("aces.exr")) && Has(tagged.err, "\"ACEScg\"") && Has(tagged.err, "--colorspace")) << tagged.err;
    // Video frames are not colour-managed, and nothing is looked at to say so.
    const RunResult video = RunTarnwick({"key", P("clip.mov"), "-o", P("out.mov"), "--color-managed"});
    EXPECT_EQ(video.exitCode, 2);
    EXPECT_TRUE(Has(video.err, "for image files")) << video.err;
    EXPECT_FALSE(fs::exists(Path("never.png")));
}

TEST_F(ColourRunTest, OcioVariableNamesTheConfig) {
    const fs::path ramp = Ramp();
    ChildEnvironment env;
    env.Set("OCIO", P("test.ocio"));
    const RunResult r = RunTarnwick({"key", ramp.string(), "-o", P("o.exr"), "--color-managed"}, {}, &env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "colour: " + P("test.ocio") + ", keyed in sRGB Encoded Rec.709")) << r.out;
    EXPECT_EQ(ReadAttribute(Path("o.exr"), "oiio:ColorSpace"), "Linear Rec.709");
}

// The dynamic loader's own account of the libraries a run maps.
bool MapsOpenColorIO(const std::vector<std::string>& args, const fs::path& cwd) {
    ChildEnvironment env;
    env.Set("LD_DEBUG", "files");
    const RunResult r = RunTarnwick(args, cwd, &env);
    EXPECT_NE(r.err.find("file="), std::string::npos) << "LD_DEBUG said nothing";
    return r.err.find("libOpenColorIO") != std::string::npos;
}

TEST_F(ColourRunTest, OnlyColourManagedRunsLoadOpenColorIO) {
    const fs::path ramp = Ramp();
    EXPECT_FALSE(MapsOpenColorIO({"--version"}, Dir()));
    EXPECT_FALSE(MapsOpenColorIO({"key", ramp.string(), "-o", P("a.exr")}, Dir()));
    EXPECT_FALSE(MapsOpenColorIO({"composite", ramp.string(), ramp.string(), "-o", P("b.png")}, Dir()));
    EXPECT_TRUE(MapsOpenColorIO({"key", ramp.string(), "-o", P("c.exr"), "--color-managed"}, Dir()));
    // Without the options a PNG's values go into the OpenEXR file as stored, unconverted.
    const Image out = ReadImage(Path("a.exr"));
    for (int x = 0; x < 256; x += 15) EXPECT_NEAR(out.At(x, 0, 0), x / 255.0, 1e-3) << x;
}

}  // namespace

namespace {

using namespace tarnwick_cli_test;
using namespace tarnwick_colour_test;

// A float plate's own samples reach a float output whatever space the plug-in keys in: above 1
// too, converted only into the output's space.
TEST_F(ColourRunTest, FloatOutputsComeFromTheInputsOwnSamples) {
    Image im = Image::Make(4, 1, 3, Sample::Float);
    const double values[4] = {0.0, 0.02, 0.5, 4.0};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) im.At(x, 0, c) = values[x];
    WriteImage(Path("hot.exr"), im);
    struct Case {
        std::vector<std::string> options;
        bool encoded;
        const char* said;
    };
    for (const Case& c : {Case{{"--key-space", "sRGB"}, false, "is written as linear (scene-linear by convention), not converted"},
                          Case{{"--output-colorspace", "sRGB", "--key-space", "sRGB"}, true,
                               "converted from IN's own samples, linear -> sRGB"}}) {
        std::vector<std::string> args{"key", P("hot.exr"), "-o", P("out.exr"), "--overwrite", "--depth", "float"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = RunTarnwick(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.out, c.said)) << r.out;
        const Image out = ReadImage(Path("out.exr"));
        for (int x = 0; x < 4; ++x) {
            const double want = c.encoded ? SrgbEncode(values[x]) : values[x];
            EXPECT_NEAR(out.At(x, 0, 0), want, 1e-6 * std::max(1.0, want)) << "x " << x;
        }
    }
}

// `key` changes only the alpha: the colour of the output is the input's own, converted once into
// the output's space from the input's samples, never back from the 16-bit working pixels. Small
// 16-bit values show it: linear 16-bit holds the darkest of them only to a few levels.
TEST_F(ColourRunTest, KeyedColourComesFromTheInputsOwnSamples) {
    const int values[8][3] = {{2, 6, 65535}, {0, 1, 65535}, {3, 9, 17}, {40, 80, 120},
                              {65535, 1, 2}, {1000, 2, 3}, {12, 30000, 5}, {65534, 65533, 7}};
    Image im = Image::Make(8, 1, 3, Sample::U16);
    for (int x = 0; x < 8; ++x)
        for (int c = 0; c < 3; ++c) im.At(x, 0, c) = values[x][c];
    WriteImage(Path("g16.png"), im);
    struct Case {
        std::vector<std::string> first, second;  // a run, and one more from its output when given
        std::string output;
    };
    const std::vector<Case> cases{
        {{"--key-space", "linear"}, {}, "g16k.png"},
        {{"--key-space", "linear"}, {}, "g16k.tif"},
        {{"--ocio", P("test.ocio"), "--key-space", "scene_linear"}, {}, "g16k.png"},
        {{"--color-managed"}, {"--color-managed"}, "g16.exr"},
        {{"--color-managed", "--key-space", "linear"}, {"--color-managed"}, "g16.exr"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"key", P("g16.png"), "-o", P(c.output), "--overwrite", "--key", "0,0,255"};
        args.insert(args.end(), c.first.begin(), c.first.end());
        SCOPED_TRACE(c.output + " " + c.first.back());
        RunResult r = RunTarnwick(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string last = c.output;
        if (!c.second.empty()) {
            std::vector<std::string> back{"key", P(c.output), "-o", P("back.png"), "--overwrite", "--key", "0,0,255"};
            back.insert(back.end(), c.second.begin(), c.second.end());
            r = RunTarnwick(back);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            last = "back.png";
        }
        const Image out = ReadImage(Path(last));
        ASSERT_EQ(out.sample, Sample::U16);
        for (int x = 0; x < 8; ++x)
            for (int c2 = 0; c2 < 3; ++c2) EXPECT_EQ(out.At(x, 0, c2), values[x][c2]) << "x " << x << " channel " << c2;
        if (c.second.empty()) {
            EXPECT_EQ(out.At(1, 0, 3), 0) << "the pure blue pixel keys";
        }
    }
    // Into another space, rounded once: an 8-bit ramp keyed in linear and written as linear
    // 16-bit TIFF is each level decoded straight from its own value.
    const fs::path ramp = Ramp();
    const RunResult lin = RunTarnwick({"key", ramp.string(), "-o", P("lin.tif"), "--key-space", "linear",
                                       "--output-colorspace", "linear", "--depth", "16", "--key", "1,2,3"});
    ASSERT_EQ(lin.exitCode, 0) << lin.err;
    EXPECT_TRUE(Has(lin.out, "converted from IN's own samples, sRGB -> linear")) << lin.out;
    const Image out = ReadImage(Path("lin.tif"));
    ASSERT_EQ(out.sample, Sample::U16);
    for (int x = 0; x < 256; ++x)
        ASSERT_NEAR(out.At(x, 0, 0), Sixteen(SrgbDecode(x / 255.0)), 0.5001) << "x " << x;
}

TEST_F(ColourRunTest, TheEffectIsColourManagedAsTheFilterIs) {
    const fs::path ramp = Ramp();
    const RunResult r = RunTarnwick({"effect", ramp.string(), "-o", P("fx.exr"), "--color-managed"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "tarnwick effect: colour: -o " + P("fx.exr") + " is written as linear")) << r.out;
    const Image out = ReadImage(Path("fx.exr"));
    for (int x = 0; x < 256; x += 5) EXPECT_NEAR(out.At(x, 0, 0), SrgbDecode(x / 255.0), 1e-3 * SrgbDecode(x / 255.0) + 1e-7);
}

}  // namespace
