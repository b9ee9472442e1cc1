// Writing video: alpha exact where the codec is lossless, ProRes within its own tolerance, and
// the input's rate, time base, timecode, colour tags and audio carried into the output.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VideoSupport.h"

namespace tarnwick_video_test {
namespace {

namespace fs = std::filesystem;

using tarnwick_cli_test::Image;
using tarnwick_cli_test::RunTarnwick;
using tarnwick_cli_test::Sample;
using tarnwick_cli_test::ScratchTest;

// The 16-bit ramps in this file are scaled to this size: the background's red reaches 1000 +
// 900*63 = 57700 and the foreground's green 63*1000 = 63000. A noticeably larger clip would push
// them past 65535.
constexpr int kW = 64, kH = 48;

// A foreground with alpha of every height: the left half the key colour, the right half a
// different 16-bit colour and alpha at each pixel, and red naming the frame.
const char* kGradedForeground =
    "format=gbrap16le,geq=r='if(lt(X,W/2),0,16384+1500*N+X)':g='if(lt(X,W/2),65535,X*1000)':"
    "b='if(lt(X,W/2),0,Y*1300)':a='if(lt(X,W/2),65535,1000*Y+X+7)'";

// Red rises with x and green with y, so each pixel has its own colour and a shifted or flipped
// background shows up as a mismatch. The steps of 900 and 1100 are more than three 8-bit levels
// (257 each), so neighbours stay distinct after rounding to 8 bits too.
Image Background() {
    Image bg = Image::Make(kW, kH, 4, Sample::U16);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            bg.At(x, y, 0) = 1000 + 900 * x;
            bg.At(x, y, 1) = 2000 + 1100 * y;
            bg.At(x, y, 2) = 30000;
            bg.At(x, y, 3) = 65535;
        }
    return bg;
}

// One case of the exact comparison. The codec string is passed to --codec and also becomes the
// test's name, so it may hold only letters, digits and underscores.
struct Lossless {
    const char* codec;
    const char* output;
    int bits;  // the codec's sample depth
};

// GoogleTest finds this by argument-dependent lookup and prints the codec; without it a failing
// case would show the struct as raw bytes.
void PrintTo(const Lossless& c, std::ostream* os) { *os << c.codec; }

class AlphaExact : public ScratchTest, public ::testing::WithParamInterface<Lossless> {};

// The compositor copies each foreground pixel, alpha and all, wherever it is not the key: in a
// lossless codec every one comes back exactly at the codec's depth, and the background shows
// exactly where the key was.
TEST_P(AlphaExact, InLosslessCodecs) {
    const Lossless& c = GetParam();
    MakeClip(Path("fg.mkv"), kW, kH, "25", 4, kGradedForeground, {"-c:v", "ffv1"});
    const Image bg = Background();
    tarnwick_cli_test::WriteImage(Path("bg.png"), bg);
    const auto r = RunTarnwick({"composite", P("fg.mkv"), P("bg.png"), "-o", P(c.output), "--codec", c.codec, "--key",
                                "0,255,0", "--threshold", "1", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The foreground is read at 16 bits in each case, as the reference. The output is read at 8
    // bits only for an 8-bit codec, so its samples arrive as exact multiples of 257.
    const Frames fg = Decode(Path("fg.mkv")), out = Decode(Path(c.output), {}, c.bits == 8);
    ASSERT_EQ(out.frames.size(), 4u);
    const int drop = 16 - c.bits;
    // Rounds a 16-bit value to the nearest 8-bit level and widens it again: 1900 / 257 is about
    // 7.39, so it becomes 7 * 257 = 1799. At 16 bits the value passes through unchanged and the
    // comparison is exact.
    auto atDepth = [&](int v16) { return drop == 0 ? v16 : int(std::lround(v16 / 257.0)) * 257; };
    int wrong = 0;
    for (std::size_t f = 0; f < out.frames.size(); ++f)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const int want = x < kW / 2 ? int(bg.At(x, y, ch)) : fg.At(f, x, y)[ch];
                    // The counter rises on each mismatch, but only the first five are printed; a
                    // wholly wrong frame would otherwise give thousands of messages. The total is
                    // checked after the loops.
                    if (out.At(f, x, y)[ch] != atDepth(want) && wrong++ < 5)
                        ADD_FAILURE() << "frame " << f << " (" << x << "," << y << ") channel " << ch << ": "
                                      << out.At(f, x, y)[ch] << ", not " << atDepth(want);
                }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    VideoCodecs, AlphaExact,
                         ::testing::Values(Lossless{"ffv1", "out.mkv", 16}, Lossless{"png", "out.mov", 16},
                                           Lossless{"qtrle", "out.mov", 8}),
                         [](const auto& info) { return std::string(info.param.codec); });

// One case of the tolerant alpha check. The decoder strings are handed to Decode as input options,
// ahead of -i; an empty list leaves the choice of decoder to ffmpeg.
struct Lossy {
    const char* codec;
    const char* output;
    std::vector<std::string> decoder;  // ffmpeg's native VP9 decoder skips the alpha
};

void PrintTo(const Lossy& c, std::ostream* os) { *os << c.codec; }

class KeyedAlpha : public ScratchTest, public ::testing::WithParamInterface<Lossy> {};

TEST_P(KeyedAlpha, SurvivesTheCodecsWithAlpha) {
    const Lossy& c = GetParam();
    MakeClip(Path("plate.mkv"), kW, kH, "25", 6, PlateGraph(), {"-c:v", "ffv1"});
    const auto r = RunTarnwick(
        {"key", P("plate.mkv"), "-o", P(c.output), "--codec", c.codec, "--key", "0,255,0", "--threshold", "10", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Frames out = Decode(Path(c.output), c.decoder);
    ASSERT_EQ(out.frames.size(), 6u);
    for (std::size_t f = 0; f < out.frames.size(); ++f)
        for (int y = 0; y < kH; ++y) {
            // Columns 8 and 56 each lie 24 pixels from the edge at x = 32, so the codec's ringing
            // around that edge stays out of the check. The limits leave about 8 levels of 255
            // above black and about 10 below white for coding loss.
            EXPECT_LT(out.At(f, 8, y)[3], 2000) << "frame " << f << " keyed at row " << y;
            EXPECT_GT(out.At(f, kW - 8, y)[3], 63000) << "frame " << f << " opaque at row " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    VideoCodecs, KeyedAlpha,
                         ::testing::Values(Lossy{"prores4444", "out.mov", {}}, Lossy{"prores4444xq", "out.mov", {}},
                                           Lossy{"vp9", "out.webm", {"-c:v", "libvpx-vp9"}}),
                         [](const auto& info) { return std::string(info.param.codec); });

using VideoProRes = ScratchTest;

// Decoded, keyed and encoded again, 10-bit ProRes 4444 comes back within what the codec itself
// loses in one generation (measured here by encoding the same frames with ffmpeg).
TEST_F(VideoProRes, TenBitRoundTripStaysWithinTheCodecsOwnLoss) {
    // Green falls no lower than 65535 - 63*900 = 8835, so the picture stays away from the key
    // 255,0,255 used below, which needs green 0. With threshold 0 the whole frame should then
    // remain opaque.
    const std::string gradient =
        "format=gbrp16le,geq=r='X*1000+Y*40':g='65535-X*900':b='mod(X*Y*37,65535)'";
    MakeClip(Path("src.mkv"), kW, kH, "25", 3, gradient, {"-c:v", "ffv1"});
    Ffmpeg({"-i", P("src.mkv"), "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", P("in.mov")});
    // This is the yardstick: in.mov decoded and encoded once more by ffmpeg alone, the same extra
    // generation the tool's output goes through. Both are measured against in.mov and not src.mkv,
    // so the loss of the first encode does not count.
    Ffmpeg({"-i", P("in.mov"), "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", P("ffmpeg.mov")});
    const auto r = RunTarnwick({"key", P("in.mov"), "-o", P("out.mov"), "--key", "255,0,255", "--threshold", "0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Frames in = Decode(Path("in.mov")), out = Decode(Path("out.mov")), ref = Decode(Path("ffmpeg.mov"));
    ASSERT_EQ(out.frames.size(), 3u);
    double ours = 0, theirs = 0;
    int worst = 0;
    for (std::size_t f = 0; f < 3; ++f)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    // Samples are unsigned 16-bit, so they are widened to int before subtracting
                    // to keep the sign of the difference.
                    const int d = std::abs(int(out.At(f, x, y)[ch]) - int(in.At(f, x, y)[ch]));
                    ours += d;
                    theirs += std::abs(int(ref.At(f, x, y)[ch]) - int(in.At(f, x, y)[ch]));
                    worst = std::max(worst, d);
                }
    // The sums cover 3 frames, 3 channels and 64x48 pixels. The fixed part, 64 * 3 * 3072 =
    // 589824, spreads over 27648 samples as about 21 of 65535 each, a third of a 10-bit step, and
    // keeps the limit usable when ffmpeg's own loss is close to zero.
    EXPECT_LE(ours, theirs * 1.5 + 64 * 3 * kW * kH) << "mean differences, ours against ffmpeg's own re-encode";
    // One 10-bit step is 65536 / 1024 = 64 on the 16-bit scale, so the limit is 512. It catches a
    // single bad pixel that the sums above would hide.
    EXPECT_LE(worst, 8 * 64) << "eight 10-bit code values at most";
    for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(out.At(f, 5, 5)[3], in.At(f, 5, 5)[3]) << "opaque stays opaque";
}

// One container, rate and codec combination. The rate is text because it goes straight into the
// filter graph, where 30000/1001 stays an exact fraction.
struct Timing {
    const char* name;
    const char* rate;
    const char* input;
    std::vector<std::string> videoArgs;
    std::vector<std::string> audioArgs;
    const char* output;
};

void PrintTo(const Timing& c, std::ostream* os) { *os << c.name; }

class TimingCarried : public ScratchTest, public ::testing::WithParamInterface<Timing> {};

// Rate, time base, every frame's time, the timecode and each audio stream (the same packets,
// byte for byte) go from the input to the output.
TEST_P(TimingCarried, RateTimeBaseTimecodeAndAudio) {
    const Timing& t = GetParam();
    // The three lavfi sources become inputs 0, 1 and 2, and the explicit maps are needed because
    // ffmpeg would otherwise pick a single audio stream. The tones differ in pitch and sample
    // rate, so swapped or duplicated tracks give different hashes. The sources are endless: 20
    // frames end the video and -t 2 ends the audio.
    std::vector<std::string> args{"-f", "lavfi", "-i",
                                  "nullsrc=s=64x48:r=" + std::string(t.rate) + "," + PlateGraph(),
                                  "-f", "lavfi", "-i", "sine=f=440:r=48000",
                                  "-f", "lavfi", "-i", "sine=f=660:r=44100",
                                  "-map", "0:v", "-map", "1:a", "-map", "2:a", "-frames:v", "20", "-t", "2"};
    args.insert(args.end(), t.videoArgs.begin(), t.videoArgs.end());
    args.insert(args.end(), t.audioArgs.begin(), t.audioArgs.end());
    // ffmpeg applies output options to the next file named, so the codec arguments and the
    // timecode have to come before the path.
    args.insert(args.end(), {"-timecode", "01:02:03:04", P(t.input)});
    Ffmpeg(args);
    const auto r = RunTarnwick({"key", P(t.input), "-o", P(t.output), "--key", "0,255,0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto in = Probe(Path(t.input)), out = Probe(Path(t.output));
    // Searches by type instead of taking a fixed index, since a file may hold audio and timecode
    // streams too. With no video stream it returns an empty object, and the lookups then give
    // empty strings.
    auto video = [](const nlohmann::json& p) {
        for (const auto& s : p["streams"])
            if (s.value("codec_type", "") == "video") return s;
        return nlohmann::json::object();
    };
    EXPECT_EQ(video(out).value("r_frame_rate", ""), video(in).value("r_frame_rate", ""));
    EXPECT_EQ(video(out).value("avg_frame_rate", ""), video(in).value("avg_frame_rate", ""));
    // The time base is compared only from .mov to .mov, where the track's tick can be chosen: the
    // ntsc_aac case asks for 30000 ticks a second, which makes a frame exactly 1001 ticks long.
    if (std::string(t.output).find(".mov") != std::string::npos && std::string(t.input).find(".mov") != std::string::npos) {
        EXPECT_EQ(video(out).value("time_base", ""), video(in).value("time_base", ""));
    }
    // Comparing doubles exactly works here because both lists are parsed from ffprobe's decimal
    // text: equal text gives equal numbers.
    EXPECT_EQ(PacketTimes(Path(t.output)), PacketTimes(Path(t.input))) << "every frame at its own time";
    // Depending on the container, ffprobe shows the timecode on the video stream or on the file as
    // a whole, so the format's tag is the fallback.
    const std::string tcIn = Tag(video(in), "timecode").empty() ? Tag(in["format"], "timecode") : Tag(video(in), "timecode");
    EXPECT_EQ(tcIn, "01:02:03:04");
    bool tcOut = false;
    // Any output stream may carry the timecode, as a .mov can keep it in a track of its own; a tag
    // found only on the format does not count.
    for (const auto& s : out["streams"]) tcOut |= Tag(s, "timecode") == tcIn;
    EXPECT_TRUE(tcOut) << out.dump();
    // Each track is compared with the one at the same index, so the order of the audio streams has
    // to be kept as well.
    for (const char* a : {"a:0", "a:1"}) EXPECT_EQ(StreamMd5(Path(t.output), a), StreamMd5(Path(t.input), a)) << a;
}

INSTANTIATE_TEST_SUITE_P(
    VideoRates, TimingCarried,
    ::testing::Values(Timing{"pal_pcm", "25", "in.mov", {"-c:v", "prores_ks", "-profile:v", "4444"},
                             {"-c:a", "pcm_s16le"}, "out.mov"},
                      Timing{"ntsc_aac", "30000/1001", "in.mov", {"-c:v", "prores_ks", "-video_track_timescale", "30000"},
                             {"-c:a", "aac"}, "out.mov"},
                      Timing{"film_mkv_to_mkv", "24000/1001", "in.mkv", {"-c:v", "ffv1"}, {"-c:a", "flac"}, "out.mkv"}),
    [](const auto& info) { return std::string(info.param.name); });

using VideoAudioOfARange = ScratchTest;

TEST_F(VideoAudioOfARange, IsTheAudioOfThoseFramesAndTheTimecodeMovesWithThem) {
    Ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=64x48:r=25," + PlateGraph(), "-f", "lavfi", "-i", "sine=r=48000", "-frames:v",
            "50", "-t", "2", "-c:v", "ffv1", "-c:a", "pcm_s16le", "-timecode", "00:00:10:00", P("in.mov")});
    // Both ends of the range count: 10 to 29 is 20 frames, starting 10 / 25 = 0.4 s into the
    // input.
    const auto r = RunTarnwick({"key", P("in.mov"), "-o", P("out.mov"), "--frames", "10-29", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto out = Probe(Path("out.mov"));
    const auto video = PacketTimes(Path("out.mov")), audio = PacketTimes(Path("out.mov"), "a:0");
    ASSERT_EQ(video.size(), 20u);
    ASSERT_FALSE(audio.empty());
    // Times start again from zero, although the first kept frame stood at 0.4 s in the input.
    EXPECT_NEAR(video.front(), 0.0, 1e-9);
    // The tolerance of 0.03 s is shorter than one frame at 25 fps (0.04 s), so audio that starts a
    // whole frame late fails.
    EXPECT_NEAR(audio.front(), 0.0, 0.03) << "the audio starts with the first frame";
    // 20 / 25 = 0.8 s. The container's duration covers the audio too, so a track left at its full
    // 2 s would fail here.
    EXPECT_NEAR(std::stod(out["format"].value("duration", "0")), 0.8, 0.05) << "20 frames at 25 fps";
    // Ten frames past 00:00:10:00 is 00:00:10:10, as the last field counts frames and rolls over
    // only at 25. The tag is looked for on stream 0, so the video has to be the first stream.
    EXPECT_EQ(Tag(out["streams"][0], "timecode"), "00:00:10:10");
}

// One set of colour tags: tagArgs are the options that write them into the input, and the next
// four fields are the names ffprobe must report for the output.
struct Colour {
    const char* name;
    std::vector<std::string> tagArgs;
    const char* space;
    const char* transfer;
    const char* primaries;
    const char* range;
    const char* output;
};

void PrintTo(const Colour& c, std::ostream* os) { *os << c.name; }

class ColourTagsCarried : public ScratchTest, public ::testing::WithParamInterface<Colour> {};

TEST_P(ColourTagsCarried, IntoTheOutputStream) {
    const Colour& c = GetParam();
    std::vector<std::string> args{"-f", "lavfi", "-i", "nullsrc=s=64x48:r=25," + PlateGraph("yuv444p10le"),
                                  "-frames:v", "2", "-c:v", "ffv1"};
    args.insert(args.end(), c.tagArgs.begin(), c.tagArgs.end());
    args.push_back(P("in.mkv"));
    Ffmpeg(args);
    const auto r = RunTarnwick({"key", P("in.mkv"), "-o", P(c.output), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only the tags are compared, not pixel values, and they are read from stream 0, where the
    // video is expected.
    const auto s = Probe(Path(c.output))["streams"][0];
    EXPECT_EQ(s.value("color_space", ""), c.space);
    EXPECT_EQ(s.value("color_transfer", ""), c.transfer);
    EXPECT_EQ(s.value("color_primaries", ""), c.primaries);
    EXPECT_EQ(s.value("color_range", ""), c.range);
}

INSTANTIATE_TEST_SUITE_P(
    VideoTags, ColourTagsCarried,
    ::testing::Values(Colour{"hd",
                             {"-colorspace", "bt709", "-color_trc", "bt709", "-color_primaries", "bt709", "-color_range", "tv"},
                             "bt709", "bt709", "bt709", "tv", "out.mov"},
                      Colour{"hlg",
                             {"-colorspace", "bt2020nc", "-color_trc", "arib-std-b67", "-color_primaries", "bt2020",
                              "-color_range", "tv"},
                             "bt2020nc", "arib-std-b67", "bt2020", "tv", "out.mov"},
                      Colour{"pq_full",
                             {"-colorspace", "bt2020nc", "-color_trc", "smpte2084", "-color_primaries", "bt2020",
                              "-color_range", "pc"},
                             // ProRes is limited range by definition; VP9 says full range.
                             "bt2020nc", "smpte2084", "bt2020", "pc", "out.webm"}),
    [](const auto& info) { return std::string(info.param.name); });

// One preview codec and its limit on the 16-bit scale, where 257 is one 8-bit level.
struct Subsampled {
    const char* preview;  // its extension chooses the codec
    int tolerance;        // of 65535: the codec's own loss on a smooth frame, and chroma's
};

void PrintTo(const Subsampled& c, std::ostream* os) { *os << c.preview; }

class SubsampledOutput : public ScratchTest, public ::testing::WithParamInterface<Subsampled> {};

// Codecs that store chroma for every second pixel (ProRes 422 HQ, H.264 4:2:0) are given it
// filtered from the pixels around each sample: a smooth opaque frame, whose preview is the frame
// itself, comes back close to what it was.
TEST_P(SubsampledOutput, KeepsASmoothFrameClose) {
    const Subsampled& c = GetParam();
    // 62x46 is even, as chroma stored for every second pixel needs, but not a multiple of 16, so
    // the partly filled blocks at the right and bottom edges are tested too. At this size the
    // graph's values run from 30 to 200 without clipping, and green never drops below 30, far from
    // the key 255,0,255, so nothing is keyed out.
    MakeClip(Path("truth.mkv"), 62, 46, "25", 2, SmoothGraph(), {"-c:v", "ffv1"});
    const auto r = RunTarnwick({"key", P("truth.mkv"), "-o", P("out.mov"), "--preview", P(c.preview), "--key",
                                "255,0,255", "--threshold", "0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Frames truth = Decode(Path("truth.mkv")), preview = Decode(Path(c.preview));
    // This has to come before the comparison, which looks only at frames both clips have and would
    // report 0 for an empty preview.
    ASSERT_EQ(preview.frames.size(), 2u);
    EXPECT_LE(WorstColourDifference(truth, preview), c.tolerance) << "largest difference, of 65535";
}

// The limits are 771 for the .mov and 2056 for the .mp4, that is 3 and 8 levels of 255. The name
// generator drops the dot from the extension, since test names cannot contain one.
INSTANTIATE_TEST_SUITE_P(VideoCodecs, SubsampledOutput,
                         ::testing::Values(Subsampled{"preview.mov", 3 * 257}, Subsampled{"preview.mp4", 8 * 257}),
                         [](const auto& info) { return fs::path(info.param.preview).extension().string().substr(1); });

using VideoMatteAndPreview = ScratchTest;

// A single run writes the result, the matte and the preview, so the three files can be compared
// frame by frame.
TEST_F(VideoMatteAndPreview, AreVideosOfTheAlphaAndOfTheResultOverACheckerboard) {
    MakeClip(Path("plate.mkv"), kW, kH, "25", 3, PlateGraph(), {"-c:v", "ffv1"});
    const auto r = RunTarnwick({"key", P("plate.mkv"), "-o", P("out.mkv"), "--matte", P("matte.mov"), "--preview",
                                P("preview.mkv"), "--key", "0,255,0", "--threshold", "10", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Frames matte = Decode(Path("matte.mov")), preview = Decode(Path("preview.mkv")), out = Decode(Path("out.mkv"));
    ASSERT_EQ(matte.frames.size(), 3u);
    ASSERT_EQ(preview.frames.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
        // The matte is lossy, so it gets limits: 4200 is about 16 levels of 255 above black, and
        // 61000 about 18 below white. Both columns are 4 pixels from the outer border, well clear
        // of the edge at x = 32.
        EXPECT_LT(matte.At(f, 4, 20)[0], 4200) << "keyed is black (ProRes 422 HQ of 0, limited range)";
        EXPECT_GT(matte.At(f, kW - 4, 20)[0], 61000) << "opaque is white";
        // Squares of 16: (4,20) is a light square, (20,20) a dark one; the opaque half is the plate.
        EXPECT_EQ(preview.At(f, 4, 20)[0], 0xAAAA);
        // 0x5555 is 85 * 257 and the light square's 0xAAAA is 170 * 257, both exact 8-bit greys.
        // Testing for equality works only while the .mkv preview is stored without loss.
        EXPECT_EQ(preview.At(f, 20, 20)[0], 0x5555);
        EXPECT_EQ(preview.At(f, kW - 4, 20)[0], out.At(f, kW - 4, 20)[0]);
    }
}

}  // namespace
}  // namespace tarnwick_video_test
