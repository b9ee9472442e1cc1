// Reading video: every frame once, in presentation order, whatever the codec stores; ranges by
// frame number and by timecode; the stream's colour matrix and range honoured; variable frame
// rates and damaged files refused with a message naming the file.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VideoSupport.h"

namespace tarnwick_video_test {
namespace {

namespace fs = std::filesystem;

using tarnwick_cli_test::RunTarnwick;
using tarnwick_cli_test::ScratchTest;

constexpr int kW = 64, kH = 48;

// The frame numbers a keyed plate's frames carry, read at a pixel of the right half.
std::vector<int> FrameNumbers(const Frames& f) {
    std::vector<int> numbers;
    for (std::size_t i = 0; i < f.frames.size(); ++i) numbers.push_back(FrameOfRed(f.At(i, f.width - 8, f.height / 2)[0]));
    return numbers;
}

std::vector<int> Count(int from, int to, int step = 1) {
    std::vector<int> v;
    for (int i = from; i <= to; i += step) v.push_back(i);
    return v;
}

struct Encoding {
    const char* name;
    const char* extension;
    std::vector<std::string> codecArgs;
};

void PrintTo(const Encoding& c, std::ostream* os) { *os << c.name; }

class EveryFrameInOrder : public ScratchTest, public ::testing::WithParamInterface<Encoding> {};

// B-frames store frames out of presentation order; MPEG-TS starts its clock well after zero.
TEST_P(EveryFrameInOrder, KeysEachFrameOnceInPresentationOrder) {
    const Encoding& e = GetParam();
    const path in = Path(std::string("plate") + e.extension);
    MakeClip(in, kW, kH, "25", 24, PlateGraph(), e.codecArgs);
    const auto r = RunTarnwick({"key", in.string(), "-o", P("out.mkv"), "--key", "0,255,0", "--threshold", "10", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Frames out = Decode(Path("out.mkv"));
    ASSERT_EQ(out.frames.size(), 24u);
    EXPECT_EQ(FrameNumbers(out), Count(0, 23));
    for (std::size_t i = 0; i < out.frames.size(); ++i) {
        EXPECT_EQ(out.At(i, 4, kH / 2)[3], 0) << "frame " << i << ": the key colour is keyed";
        EXPECT_EQ(out.At(i, kW - 4, kH / 2)[3], 65535) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    VideoCodecs, EveryFrameInOrder,
    ::testing::Values(Encoding{"ffv1", ".mkv", {"-c:v", "ffv1"}},
                      Encoding{"h264_bframes", ".mp4", {"-c:v", "libx264", "-pix_fmt", "yuv444p", "-qp", "0", "-bf", "3"}},
                      Encoding{"prores4444", ".mov", {"-c:v", "prores_ks", "-profile:v", "4444"}},
                      Encoding{"vp9", ".webm", {"-c:v", "libvpx-vp9", "-lossless", "1"}},
                      Encoding{"mpeg2_ts", ".ts", {"-c:v", "mpeg2video", "-q:v", "1", "-bf", "2"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Tags {
    const char* name;
    const char* scaleMatrix;  // ffmpeg's scale filter names
    const char* range;        // tv or pc
    std::vector<std::string> tagArgs;
};

void PrintTo(const Tags& c, std::ostream* os) { *os << c.name; }

class ColourTags : public ScratchTest, public ::testing::WithParamInterface<Tags> {};

// A YUV stream made from known RGB with the matrix and range its tags state comes back to that
// RGB; reading it with any other matrix or range is off by far more than 10-bit rounding.
TEST_P(ColourTags, DecodeWithTheStreamsMatrixAndRange) {
    const Tags& t = GetParam();
    const std::string rgb = "format=gbrp,geq=r='mod(X*4,256)':g='mod(Y*5,256)':b='mod((X+Y)*3,256)'";
    MakeClip(Path("truth.mkv"), kW, kH, "25", 1, rgb, {"-c:v", "ffv1"});
    std::vector<std::string> args{"-i", P("truth.mkv"), "-vf",
                                  std::string("scale=out_color_matrix=") + t.scaleMatrix + ":out_range=" + t.range +
                                      ",format=yuv444p10le",
                                  "-c:v", "ffv1"};
    args.insert(args.end(), t.tagArgs.begin(), t.tagArgs.end());
    args.push_back(P("yuv.mkv"));
    Ffmpeg(args);
    const auto r = RunTarnwick({"key", P("yuv.mkv"), "-o", P("out.mkv"), "--key", "255,0,255", "--threshold", "0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Frames truth = Decode(Path("truth.mkv")), out = Decode(Path("out.mkv"));
    ASSERT_EQ(out.frames.size(), 1u);
    int worst = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(out.At(0, x, y)[c]) - int(truth.At(0, x, y)[c])));
    // 10-bit YUV holds 8-bit RGB to within about one 8-bit step.
    EXPECT_LE(worst, 2 * 257) << "largest difference from the RGB the stream was made from, of 65535";
}

INSTANTIATE_TEST_SUITE_P(
    VideoMatrices, ColourTags,
    ::testing::Values(Tags{"bt709_limited", "bt709", "tv", {"-colorspace", "bt709", "-color_range", "tv"}},
                      Tags{"bt601_limited", "bt601", "tv", {"-colorspace", "smpte170m", "-color_range", "tv"}},
                      Tags{"bt2020_limited", "bt2020", "tv", {"-colorspace", "bt2020nc", "-color_range", "tv"}},
                      Tags{"bt709_full", "bt709", "pc", {"-colorspace", "bt709", "-color_range", "pc"}},
                      Tags{"bt2020_full", "bt2020", "pc", {"-colorspace", "bt2020nc", "-color_range", "pc"}},
                      // No tags on a standard-definition frame: BT.601 limited, as players take it.
                      Tags{"untagged_sd", "bt601", "tv", {}}),
    [](const auto& info) { return std::string(info.param.name); });

class SubsampledChroma : public ScratchTest, public ::testing::WithParamInterface<const char*> {};

// Chroma stored for every second pixel, or every second row too, as H.264, ProRes 422 and DNxHR
// store it, is spread back to every pixel from the samples it sits between: a smooth frame comes
// back to within a few 8-bit steps everywhere, edges included.
TEST_P(SubsampledChroma, IsInterpolatedToEveryPixel) {
    const int w = 62, h = 46;  // not a whole number of blocks
    MakeClip(Path("truth.mkv"), w, h, "25", 2, SmoothGraph(), {"-c:v", "ffv1"});
    Ffmpeg({"-i", P("truth.mkv"), "-vf", std::string("scale=out_color_matrix=bt709:out_range=tv,format=") + GetParam(),
            "-c:v", "ffv1", "-colorspace", "bt709", "-color_range", "tv", P("yuv.mkv")});
    const auto r = RunTarnwick({"key", P("yuv.mkv"), "-o", P("out.mkv"), "--key", "255,0,255", "--threshold", "0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Frames truth = Decode(Path("truth.mkv")), out = Decode(Path("out.mkv"));
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_LE(WorstColourDifference(truth, out), 4 * 257) << "largest difference, of 65535";
}

INSTANTIATE_TEST_SUITE_P(VideoFormats, SubsampledChroma,
                         ::testing::Values("yuv420p", "yuv420p10le", "yuv422p", "yuv422p10le", "yuv440p"),
                         [](const auto& info) { return std::string(info.param); });

struct Exact {
    const char* name;
    const char* graph;
    std::vector<std::string> codecArgs;
    std::uint16_t r, g, b, a;
};

void PrintTo(const Exact& c, std::ostream* os) { *os << c.name; }

class SamplesComeInExactly : public ScratchTest, public ::testing::WithParamInterface<Exact> {};

// Every code value lands where images put it: 8-bit v at v * 257, n-bit at v * 65535 / (2^n - 1),
// limited-range white at 65535 and black at 0, alpha scaled, never shifted. The compositor copies
// the clip's pixels, alpha included, so the output (lossless FFV1) shows what was read.
TEST_P(SamplesComeInExactly, AtTheirPlaceOnTheSixteenBitScale) {
    const Exact& c = GetParam();
    MakeClip(Path("in.mkv"), kW, kH, "25", 1, c.graph, c.codecArgs);
    tarnwick_cli_test::WriteImage(Path("bg.png"), tarnwick_cli_test::Image::Make(kW, kH, 4, tarnwick_cli_test::Sample::U16));
    const auto r = RunTarnwick({"composite", P("in.mkv"), P("bg.png"), "-o", P("out.mkv"), "--key", "1,2,3",
                                "--threshold", "0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Frames out = Decode(Path("out.mkv"));
    ASSERT_EQ(out.frames.size(), 1u);
    const std::uint16_t* p = out.At(0, kW / 2, kH / 2);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{c.r, c.g, c.b, c.a}));
}

INSTANTIATE_TEST_SUITE_P(
    VideoSamples, SamplesComeInExactly,
    ::testing::Values(
        Exact{"rgb8", "format=gbrp,geq=r=127:g=58:b=1", {"-c:v", "ffv1"}, 127 * 257, 58 * 257, 257, 65535},
        Exact{"rgb10", "format=gbrp10le,geq=r=1023:g=512:b=1", {"-c:v", "ffv1"}, 65535, 32800, 64, 65535},
        Exact{"rgba16", "format=gbrap16le,geq=r=1:g=65534:b=32768:a=12345", {"-c:v", "ffv1"}, 1, 65534, 32768, 12345},
        Exact{"limited_white8", "format=yuv444p,geq=lum=235:cb=128:cr=128", {"-c:v", "ffv1"}, 65535, 65535, 65535, 65535},
        Exact{"limited_black10", "format=yuv444p10le,geq=lum=64:cb=512:cr=512", {"-c:v", "ffv1"}, 0, 0, 0, 65535},
        Exact{"limited_white420", "format=yuv420p,geq=lum=235:cb=128:cr=128", {"-c:v", "ffv1"}, 65535, 65535, 65535, 65535},
        Exact{"full_white", "format=yuv444p,geq=lum=255:cb=128:cr=128", {"-c:v", "ffv1", "-color_range", "pc"}, 65535,
              65535, 65535, 65535},
        Exact{"alpha10_opaque", "format=yuva444p10le,geq=lum=940:cb=512:cr=512:a=1023", {"-c:v", "ffv1"}, 65535, 65535,
              65535, 65535},
        Exact{"alpha10_half", "format=yuva444p10le,geq=lum=940:cb=512:cr=512:a=512", {"-c:v", "ffv1"}, 65535, 65535,
              65535, 32800},
        Exact{"alpha8_prores", "format=yuva444p10le,geq=lum=940:cb=512:cr=512:a=1023",
              {"-c:v", "prores_ks", "-profile:v", "4444", "-f", "matroska"}, 65535, 65535, 65535, 65535},
        Exact{"grey8", "format=gray,geq=lum=200", {"-c:v", "ffv1"}, 200 * 257, 200 * 257, 200 * 257, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

struct Range {
    const char* name;
    const char* rate;
    const char* timecode;
    const char* frames;
    std::vector<int> expected;
    const char* firstTimecode;
};

void PrintTo(const Range& c, std::ostream* os) { *os << c.name; }

class FrameRanges : public ScratchTest, public ::testing::WithParamInterface<Range> {};

TEST_P(FrameRanges, RunExactlyTheFramesNamed) {
    const Range& c = GetParam();
    MakeClip(Path("plate.mkv"), kW, kH, c.rate, 30, PlateGraph(), {"-c:v", "ffv1", "-timecode", c.timecode});
    const auto r = RunTarnwick({"key", P("plate.mkv"), "-o", P("out.mov"), "--codec", "png", "--frames", c.frames,
                                "--key", "0,255,0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FrameNumbers(Decode(Path("out.mov"))), c.expected);
    const auto probe = Probe(Path("out.mov"));
    EXPECT_EQ(Tag(probe["streams"][0], "timecode"), c.firstTimecode) << "the range's own start timecode";
}

INSTANTIATE_TEST_SUITE_P(
    VideoRanges, FrameRanges,
    ::testing::Values(Range{"numbers", "25", "10:00:00:00", "5-9", Count(5, 9), "10:00:00:05"},
                      Range{"timecodes", "25", "10:00:00:00", "10:00:00:05-10:00:00:09", Count(5, 9), "10:00:00:05"},
                      Range{"steps", "25", "10:00:00:00", "0-29x10", {0, 10, 20}, "10:00:00:00"},
                      Range{"lists", "25", "10:00:00:00", "3,10:00:00:07,28-29", {3, 7, 28, 29}, "10:00:00:03"},
                      // Drop-frame: 00:01:00;00 and ;01 do not exist, so ;02 comes right after 00:00:59;29.
                      Range{"drop_frame", "30000/1001", "00:00:59;28", "00:01:00;02-00:01:00;03", {2, 3},
                            "00:01:00;02"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* says;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RangeRefusals : public ScratchTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RangeRefusals, SayWhatIsWrongAndWriteNothing) {
    MakeClip(Path("plate.mov"), kW, kH, "25", 20, PlateGraph(), {"-c:v", "ffv1", "-timecode", "01:00:00:00"});
    MakeClip(Path("plain.mkv"), kW, kH, "25", 20, PlateGraph(), {"-c:v", "ffv1"});
    std::vector<std::string> args{"key"};
    for (const auto& a : GetParam().args) args.push_back(a.front() == '@' ? P(a.substr(1)) : a);
    const auto r = RunTarnwick(args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out.mov")));
}

INSTANTIATE_TEST_SUITE_P(
    VideoFrames, RangeRefusals,
    ::testing::Values(Refusal{"past_the_end", {"@plate.mov", "-o", "@out.mov", "--frames", "15-20"}, 2,
                              "frame 20 is past the end"},
                      Refusal{"timecode_outside", {"@plate.mov", "-o", "@out.mov", "--frames", "01:00:01:00"}, 2,
                              "outside the clip, which runs from 01:00:00:00 to 01:00:00:19"},
                      Refusal{"not_a_timecode", {"@plate.mov", "-o", "@out.mov", "--frames", "01:00:00:99"}, 2,
                              "is not a timecode"},
                      Refusal{"no_timecode_in_clip", {"@plain.mkv", "-o", "@out.mov", "--frames", "00:00:00:01"}, 2,
                              "states no start timecode"},
                      Refusal{"backwards", {"@plate.mov", "-o", "@out.mov", "--frames", "5,3"}, 2, "increasing order"}),
    [](const auto& info) { return std::string(info.param.name); });

using VideoVariableRate = ScratchTest;

// Frames 10 on are 400 ms late: a stream with a gap, as screen recorders and phones write.
void MakeVariableRateClip(const path& file) {
    MakeClip(file, kW, kH, "25", 20, PlateGraph() + ",setpts='if(gte(N,10),PTS+10,PTS)'",
             {"-c:v", "ffv1", "-fps_mode", "passthrough"});
}

TEST_F(VideoVariableRate, IsRefusedUnlessAskedToKeepEveryFrameAtItsTime) {
    MakeVariableRateClip(Path("vfr.mkv"));
    const auto refused = RunTarnwick({"key", P("vfr.mkv"), "-o", P("out.mov"), "-q"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("vfr.mkv: has a variable frame rate (frame 10 comes 440.0 ms after the one before"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--vfr keep"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(Path("out.mov")));

    const auto kept = RunTarnwick({"key", P("vfr.mkv"), "-o", P("out.mov"), "--vfr", "keep", "-q"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(FrameNumbers(Decode(Path("out.mov"))), Count(0, 19));
    // Every frame at its own time: the gap is kept, nothing is dropped or repeated to fill it.
    const auto in = PacketTimes(Path("vfr.mkv")), out = PacketTimes(Path("out.mov"));
    ASSERT_EQ(out.size(), 20u);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i] - out[0], in[i] - in[0], 0.0011) << "frame " << i;
}

struct Damage {
    const char* name;
    const char* file;
    const char* says;
};

void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class DamagedInputs : public ScratchTest, public ::testing::WithParamInterface<Damage> {
protected:
    void MakeFiles() {
        MakeClip(Path("good.mov"), kW, kH, "25", 20, PlateGraph(), {"-c:v", "prores_ks", "-profile:v", "4444"});
        MakeClip(Path("good.mkv"), kW, kH, "25", 20, PlateGraph(), {"-c:v", "ffv1"});
        const std::string mov = tarnwick_cli_test::ReadBytes(Path("good.mov"));
        const std::string mkv = tarnwick_cli_test::ReadBytes(Path("good.mkv"));
        // The index of a MOV is at its end: cut, the file has none.
        tarnwick_cli_test::WriteBytes(Path("cut.mov"), mov.substr(0, mov.size() / 2));
        tarnwick_cli_test::WriteBytes(Path("cut.mkv"), mkv.substr(0, mkv.size() / 2));
        tarnwick_cli_test::WriteBytes(Path("noise.mov"), std::string(5000, '\x5a'));
        tarnwick_cli_test::WriteBytes(Path("empty.mp4"), "");
        // Frame data scribbled over, the container left whole.
        std::string scribbled = mov;
        for (std::size_t i = 200; i < mov.size() / 2; i += 97) scribbled[i] = static_cast<char>(scribbled[i] ^ 0xA5);
        tarnwick_cli_test::WriteBytes(Path("scribbled.mov"), scribbled);
        Ffmpeg({"-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "pcm_s16le", P("sound.mkv")});
    }
};

TEST_P(DamagedInputs, AreRefusedByNameLeavingNoOutput) {
    MakeFiles();
    ASSERT_TRUE(fs::exists(Path("sound.mkv")));
    const auto before = Files();
    const auto r = RunTarnwick({"key", P(GetParam().file), "-o", P("out.mov"), "-q"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(std::string(GetParam().file) + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_EQ(Files(), before) << "no output and no temporary file";
}

INSTANTIATE_TEST_SUITE_P(
    VideoFiles, DamagedInputs,
    ::testing::Values(Damage{"cut_mov", "cut.mov", "cannot be read as video"},
                      Damage{"cut_mkv", "cut.mkv", "is truncated"},
                      Damage{"noise", "noise.mov", "cannot be read as video"},
                      Damage{"empty", "empty.mp4", "cannot be read as video"},
                      Damage{"scribbled_frames", "scribbled.mov", "damaged"},
                      Damage{"no_video_stream", "sound.mkv", "holds no video stream"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick_video_test
