// Float and half inputs: key and effect change only the alpha, so a float output gets the
// input's own colour and every extra channel back unchanged, however far outside 0..1 they lie;
// the compositor works on 16-bit pixels and says how many values it clamped. OpenEXR outputs
// with straight alpha carry a note saying so.
#include <OpenImageIO/imageio.h>

#include <cmath>

#include "CliSupport.h"
#include "Oracles.h"

namespace tarnwick_cli_test {
namespace {

// Writes an EXR with the named float channels (interleaved values).
void WriteExr(const fs::path& path, int w, int h, const std::vector<std::string>& names, const std::vector<float>& v,
              OIIO::TypeDesc type = OIIO::TypeDesc::FLOAT) {
    OIIO::ImageSpec spec(w, h, static_cast<int>(names.size()), type);
    spec.channelnames = names;
    spec.alpha_channel = -1;
    for (std::size_t c = 0; c < names.size(); ++c)
        if (names[c] == "A") spec.alpha_channel = static_cast<int>(c);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out && out->open(path.string(), spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, v.data()));
    ASSERT_TRUE(out->close());
}

struct Channels {
    std::vector<std::string> names;
    std::vector<float> v;  // interleaved, as floats
    float At(int i, const std::string& name) const {
        for (std::size_t c = 0; c < names.size(); ++c)
            if (names[c] == name) return v[std::size_t(i) * names.size() + c];
        ADD_FAILURE() << "no channel " << name;
        return 0;
    }
};

Channels ReadChannels(const fs::path& path) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path.string(), &config);
    Channels c;
    EXPECT_TRUE(in) << OIIO::geterror();
    if (!in) return c;
    const auto& spec = in->spec();
    c.names.assign(spec.channelnames.begin(), spec.channelnames.end());
    c.v.resize(std::size_t(spec.width) * spec.height * spec.nchannels);
    EXPECT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, c.v.data()));
    return c;
}

// Colours far outside 0..1, small ones 16-bit cannot hold, a key-blue pixel; a depth channel.
const std::vector<std::array<float, 5>> kPixels = {
    // R, G, B, A, Z
    {4.0f, 0.5f, 0.25f, 1.0f, 10.5f},
    {0.123456f, 1e-5f, 2.5e-7f, 0.75f, 1e30f},
    {-0.5f, 0.0f, 1.0f, 1.0f, -3.0f},        // blue enough to key: clamped red is 0
    {0.0f, 0.0f, 1.0f, 0.3f, 7.0f},          // exactly the blue key
    {0.001f, 0.002f, 65.0f, 2.0f, 0.0f},     // clamped blue 1.0 keys too
    {0.7f, 0.2f, 0.1f, 0.5f, 123.25f},
};

std::vector<float> Interleaved(bool withZ) {
    std::vector<float> v;
    for (const auto& p : kPixels)
        for (int c = 0; c < (withZ ? 5 : 4); ++c) v.push_back(p[std::size_t(c)]);
    return v;
}

std::uint16_t Clamp16(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 0xFFFF;
    return static_cast<std::uint16_t>(std::min(v * 65535.0f + 0.5f, 65535.0f));
}

struct FloatCase {
    const char* name;
    std::vector<std::string> args;  // the command and its key options; IN, -o OUT follow
    bool effect;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class FloatPassThrough : public ScratchTest, public ::testing::WithParamInterface<FloatCase> {};

TEST_P(FloatPassThrough, KeepsTheInputsColourAndExtraChannelsExactly) {
    const FloatCase& fc = GetParam();
    WriteExr(Path("in.exr"), int(kPixels.size()), 1, {"R", "G", "B", "A", "Z"}, Interleaved(true));
    std::vector<std::string> args = fc.args;
    args.insert(args.begin() + 1, P("in.exr"));
    args.insert(args.end(), {"-o", P("out.exr"), "-q"});
    const RunResult r = RunTarnwick(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Channels got = ReadChannels(Path("out.exr"));
    ASSERT_EQ(got.names.size(), 5u) << "the depth channel must be kept";
    const FilterKey filter = FilterKey::FromDialog({0, 0, 255}, {2, 2, 2});
    const EffectKey effect = EffectKey::From({0, 0, 1}, {2, 2, 2});
    int keyed = 0;
    for (int i = 0; i < int(kPixels.size()); ++i) {
        const auto& p = kPixels[std::size_t(i)];
        EXPECT_EQ(got.At(i, "R"), p[0]) << "pixel " << i;
        EXPECT_EQ(got.At(i, "G"), p[1]) << "pixel " << i;
        EXPECT_EQ(got.At(i, "B"), p[2]) << "pixel " << i;
        EXPECT_EQ(got.At(i, "Z"), p[4]) << "pixel " << i;
        // The pass keys the clamped 16-bit values.
        const std::uint16_t r16 = Clamp16(p[0]), g16 = Clamp16(p[1]), b16 = Clamp16(p[2]), a16 = Clamp16(p[3]);
        const std::uint16_t a = fc.effect ? effect.Alpha(r16, g16, b16, a16)
                                          : (filter.Matches(r16, g16, b16) ? 0 : 0xFFFF);
        keyed += a == 0;
        EXPECT_FLOAT_EQ(got.At(i, "A"), a / 65535.0f) << "pixel " << i;
    }
    EXPECT_EQ(keyed, 3);
}

INSTANTIATE_TEST_SUITE_P(Commands, FloatPassThrough,
                         ::testing::Values(FloatCase{"key", {"key", "--key", "0,0,255"}, false},
                                           FloatCase{"effect", {"effect"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

using FloatInputsKept = ScratchTest;

// Half in, half out: every value comes back bit for bit; without alpha in the input, the output
// gains one.
TEST_F(FloatInputsKept, HalfInputsComeBackBitForBitAndGainAnAlpha) {
    std::vector<float> v;
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 3; ++c) v.push_back(std::ldexp(1.0f + i / 64.0f, (i % 20) - 14) * (c == 1 ? -1 : 1));
    WriteExr(Path("in.exr"), 64, 1, {"R", "G", "B"}, v, OIIO::TypeDesc::HALF);
    const Channels in = ReadChannels(Path("in.exr"));
    const RunResult r = RunTarnwick({"key", P("in.exr"), "-o", P("out.exr"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Channels got = ReadChannels(Path("out.exr"));
    ASSERT_EQ(got.names.size(), 4u);
    for (int i = 0; i < 64; ++i)
        for (const char* c : {"R", "G", "B"}) EXPECT_EQ(got.At(i, c), in.At(i, c)) << i << " " << c;
    auto out = OIIO::ImageInput::open(P("out.exr"));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->spec().format, OIIO::TypeDesc::HALF);
}

// Frames of many bands of rows (read and written a band at a time, the kept samples handed back
// as they are written, bands and pages not lining up): every kept sample still comes back as
// it was, and the alpha is the key's.
struct BandedCase {
    const char* name;
    OIIO::TypeDesc type;
    std::vector<std::string> channels;  // the input's
    const char* output;
    std::vector<std::string> extra;     // options after -o
    std::vector<std::string> expected;  // the output's channels
};

void PrintTo(const BandedCase& c, std::ostream* os) { *os << c.name; }

class FloatBandsKept : public ScratchTest, public ::testing::WithParamInterface<BandedCase> {};

TEST_P(FloatBandsKept, EverySampleComesBackAndTheKeyedPixelsLoseTheirAlpha) {
    const BandedCase& bc = GetParam();
    const int w = 8000, h = 200;  // rows of 8000 samples per channel are no whole number of pages
    const std::size_t nc = bc.channels.size();
    std::vector<float> v(std::size_t(w) * h * nc);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
        for (std::size_t c = 0; c < nc; ++c) {
            const std::string& n = bc.channels[c];
            float x = std::ldexp(1.0f + float(i % 997) / 997.0f, int(i % 23) - 16) * (c % 2 ? -1.0f : 3.0f);
            if (n == "A") x = 1.0f;
            if (i % 7 == 0 && (n == "R" || n == "G")) x = 0.0f;  // exactly the blue key
            if (i % 7 == 0 && n == "B") x = 1.0f;
            v[i * nc + c] = x;
        }
    WriteExr(Path("in.exr"), w, h, bc.channels, v, bc.type);
    const Channels in = ReadChannels(Path("in.exr"));
    std::vector<std::string> args{"key", P("in.exr"), "--key", "0,0,255", "--threshold", "1", "-o", P(bc.output), "-q"};
    args.insert(args.end(), bc.extra.begin(), bc.extra.end());
    const RunResult r = RunTarnwick(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Channels got = ReadChannels(Path(bc.output));
    ASSERT_EQ(got.names, bc.expected);
    int wrong = 0;
    for (int i = 0; i < w * h && wrong < 10; ++i) {
        for (const auto& c : bc.expected) {
            const float want = c == "A" ? (i % 7 == 0 ? 0.0f : 1.0f) : in.At(i, c);
            if (got.At(i, c) != want && !(std::isnan(want) && std::isnan(got.At(i, c)))) {
                ADD_FAILURE() << "pixel " << i << " (row " << i / w << ") " << c << ": " << got.At(i, c)
                              << ", expected " << want;
                ++wrong;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FloatBandsKept,
    ::testing::Values(BandedCase{"HalfWithDepthToExr", OIIO::TypeDesc::HALF, {"R", "G", "B", "A", "Z"}, "out.exr", {},
                                 {"R", "G", "B", "A", "Z"}},
                      BandedCase{"FloatWithDepthToExr", OIIO::TypeDesc::FLOAT, {"R", "G", "B", "A", "Z"}, "out.exr",
                                 {}, {"R", "G", "B", "A", "Z"}},
                      BandedCase{"HalfWithoutAlphaToExr", OIIO::TypeDesc::HALF, {"R", "G", "B"}, "out.exr", {},
                                 {"R", "G", "B", "A"}},
                      BandedCase{"HalfWithDepthToFloatTiff", OIIO::TypeDesc::HALF, {"R", "G", "B", "A", "Z"},
                                 "out.tif", {"--depth", "float"}, {"R", "G", "B", "A"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 16-bit output cannot hold the values: they are clamped as before, and the run says how many.
TEST_F(FloatInputsKept, OutputsThatCannotHoldThemAreClampedAndCounted) {
    WriteExr(Path("in.exr"), int(kPixels.size()), 1, {"R", "G", "B", "A"}, Interleaved(false));
    const RunResult r = RunTarnwick({"key", P("in.exr"), "-o", P("out.png"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image got = ReadImage(Path("out.png"));
    ASSERT_EQ(got.sample, Sample::U16);
    EXPECT_EQ(got.At(0, 0, 0), 65535);
    // 4.0, -0.5, 65.0 and alpha 2.0 lie outside 0..1.
    EXPECT_NE(r.err.find("note: 4 float samples were outside 0..1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the outputs hold the clamped values"), std::string::npos) << r.err;
}

using CompositeClamping = ScratchTest;

// The compositor's output is 16-bit pixels: clamped values are reported once for the whole run.
TEST_F(CompositeClamping, IsReportedOnceWithTheCount) {
    for (int f = 1; f <= 3; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "fg.%04d.exr", f);
        WriteExr(Path(name), int(kPixels.size()), 1, {"R", "G", "B", "A"}, Interleaved(false));
    }
    std::vector<float> bg(kPixels.size() * 4, 1.5f);  // every sample clamped
    WriteExr(Path("bg.exr"), int(kPixels.size()), 1, {"R", "G", "B", "A"}, bg);
    const RunResult r = RunTarnwick({"composite", P("fg.####.exr"), P("bg.exr"), "--frames", "1-3", "-o",
                                     P("comp.####.exr"), "--key", "0,0,255", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each frame: 4 in the foreground; the still background, decoded once, 24.
    const std::string note = "note: " + std::to_string(3 * 4 + 24) + " float samples were outside 0..1";
    const auto at = r.err.find(note);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("float samples were", at + note.size()), std::string::npos) << "reported more than once:\n"
                                                                                     << r.err;
    const Channels got = ReadChannels(Path("comp.0002.exr"));
    EXPECT_EQ(got.At(0, "R"), 1.0f);  // 4.0, clamped
    EXPECT_EQ(got.At(2, "R"), 1.0f);  // keyed: the background's 1.5, clamped
}

struct NoteCase {
    const char* name;
    std::vector<std::string> extra;
    const char* output;
    bool note;
    bool outputsDone = false;  // every frame's output is there before the run
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class StraightAlphaNote : public ScratchTest, public ::testing::WithParamInterface<NoteCase> {};

// Once per run, -q or not, only for OpenEXR outputs written straight.
TEST_P(StraightAlphaNote, IsPrintedOncePerRunForStraightExrOutputs) {
    const NoteCase& c = GetParam();
    for (int f = 1; f <= 3; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "in.%04d.exr", f);
        WriteExr(Path(name), 2, 1, {"R", "G", "B", "A"}, {0, 0, 1, 1, 1, 0, 0, 1});
        std::snprintf(name, sizeof name, "o.%04d.exr", f);
        if (c.outputsDone) WriteBytes(Path(name), "done");
    }
    std::vector<std::string> args{"key", P("in.####.exr"), "--frames", "1-3", "-o", P(c.output), "--key", "0,0,255"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = RunTarnwick(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string note = "alpha is written straight";
    const auto at = r.err.find(note);
    EXPECT_EQ(at != std::string::npos, c.note) << r.err;
    if (at != std::string::npos) {
        EXPECT_EQ(r.err.find(note, at + 1), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, StraightAlphaNote,
                         ::testing::Values(NoteCase{"exr", {}, "o.####.exr", true},
                                           NoteCase{"exr_quiet", {"-q"}, "o.####.exr", true},
                                           NoteCase{"exr_premultiplied", {"--premultiply"}, "o.####.exr", false},
                                           NoteCase{"tif", {}, "o.####.tif", false},
                                           // Nothing written, nothing to note.
                                           NoteCase{"exr_all_skipped", {"--skip-existing"}, "o.####.exr", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick_cli_test
