// Video runs of the commands as a user meets them: Ctrl-C, existing outputs, options that cannot
// apply, the compositor and the effect on clips, image sequences in and out, and a video module
// that is missing or broken.
#include <signal.h>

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
using tarnwick_cli_test::StartTarnwick;

constexpr int kW = 64, kH = 48;

std::vector<int> FrameNumbers(const Frames& f) {
    std::vector<int> numbers;
    for (std::size_t i = 0; i < f.frames.size(); ++i) numbers.push_back(FrameOfRed(f.At(i, f.width - 8, f.height / 2)[0]));
    return numbers;
}

struct Interrupt {
    const char* name;
    const char* output;
    std::vector<std::string> extra;
    bool keeps;
};

void PrintTo(const Interrupt& c, std::ostream* os) { *os << c.name; }

class Interrupted : public ScratchTest, public ::testing::WithParamInterface<Interrupt> {};

// Ctrl-C in the middle of a clip: the output is a complete file of the first frames done, in
// order, that plays without an error; or, with --no-partial, the file that was there is left
// as it was.
TEST_P(Interrupted, RunLeavesAPlayableFileOfTheWholeFramesDone) {
    const Interrupt& c = GetParam();
    Ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=320x240:r=25," + PlateGraph(), "-frames:v", "150", "-c:v", "ffv1",
            P("long.mkv")});
    tarnwick_cli_test::WriteBytes(Path(c.output), "the earlier output");
    std::vector<std::string> args{"key", P("long.mkv"), "-o", P(c.output), "--overwrite", "-j", "1", "--key", "0,255,0"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto run = StartTarnwick(args, Dir());
    // Interrupted once it has written a few frames.
    WaitUntilWritten(run.pid, 200000);
    kill(run.pid, SIGINT);
    const auto r = run.Wait();
    if (r.exitCode == 0) GTEST_SKIP() << "the run finished before the interrupt arrived";
    ASSERT_EQ(r.exitCode, 130) << r.err;
    const auto files = Files();
    for (const auto& f : files) EXPECT_EQ(f.find(".tmp"), std::string::npos) << "temporary file left: " << f;
    if (!c.keeps) {
        EXPECT_EQ(tarnwick_cli_test::ReadBytes(Path(c.output)), "the earlier output");
        return;
    }
    ASSERT_TRUE(PlaysCleanly(Path(c.output)));
    const auto numbers = FrameNumbers(Decode(Path(c.output)));
    ASSERT_FALSE(numbers.empty());
    EXPECT_LT(numbers.size(), 250u);
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], int(i % 32)) << "frame " << i;
    EXPECT_NE(r.err.find("holds the " + std::to_string(numbers.size()) + " whole frame"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    VideoOutputs, Interrupted,
                         ::testing::Values(Interrupt{"prores", "out.mov", {}, true},
                                           Interrupt{"ffv1", "out.mkv", {}, true},
                                           Interrupt{"no_partial", "out.mov", {"--no-partial"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    std::vector<std::string> args;  // "@name" is a file of the scratch folder
    int exitCode;
    const char* says;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refusals : public ScratchTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, SayWhatToDoAndTouchNothing) {
    MakeClip(Path("plate.mkv"), kW, kH, "25", 4, PlateGraph(), {"-c:v", "ffv1"});
    tarnwick_cli_test::WriteImage(Path("still.png"), Image::Make(kW, kH, 4, Sample::U8));
    tarnwick_cli_test::WriteBytes(Path("taken.mov"), "already here");
    MakeClip(Path("small.mkv"), kW / 2, kH / 2, "25", 4, PlateGraph(), {"-c:v", "ffv1"});
    const auto before = Files();
    std::vector<std::string> args;
    for (const auto& a : GetParam().args) args.push_back(a.front() == '@' ? P(a.substr(1)) : a);
    const auto r = RunTarnwick(args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(tarnwick_cli_test::ReadBytes(Path("taken.mov")), "already here");
}

INSTANTIATE_TEST_SUITE_P(
    VideoOptions, Refusals,
    ::testing::Values(
        Refusal{"h264_has_no_alpha", {"key", "@plate.mkv", "-o", "@out.mp4"}, 2, "H.264 (h264) cannot carry alpha"},
        Refusal{"prores422_has_no_alpha", {"key", "@plate.mkv", "-o", "@out.mov", "--codec", "prores422hq"}, 2,
                "cannot carry alpha"},
        Refusal{"jpeg_sequence_has_no_alpha", {"key", "@plate.mkv", "-o", "@k.####.jpg"}, 2,
                "k.####.jpg: JPEG cannot carry alpha"},
        Refusal{"codec_not_in_container", {"key", "@plate.mkv", "-o", "@out.mkv", "--codec", "qtrle"}, 2,
                "is not written in .mkv files; it goes in .mov"},
        Refusal{"unknown_codec", {"key", "@plate.mkv", "-o", "@out.mov", "--codec", "dnxhd"}, 2,
                "not a codec tarnwick writes; the codecs are prores4444"},
        Refusal{"existing_output", {"key", "@plate.mkv", "-o", "@taken.mov"}, 2, "already exists; use --overwrite"},
        Refusal{"output_is_input", {"key", "@plate.mkv", "-o", "@plate.mkv"}, 2, "is also an input"},
        Refusal{"skip_existing", {"key", "@plate.mkv", "-o", "@out.mov", "--skip-existing"}, 2,
                "a video output is always written whole"},
        Refusal{"depth", {"key", "@plate.mkv", "-o", "@out.mov", "--depth", "8"}, 2, "--depth is for image outputs"},
        Refusal{"fps_of_a_clip", {"key", "@plate.mkv", "-o", "@out.mov", "--fps", "30"}, 2,
                "--fps is for a video made from images"},
        Refusal{"codec_of_an_image", {"key", "@still.png", "-o", "@out.png", "--codec", "ffv1"}, 2,
                "--codec is for video inputs and outputs"},
        Refusal{"image_matte_of_a_video", {"key", "@plate.mkv", "-o", "@out.mov", "--matte", "@m.png"}, 2,
                "--matte and --preview must be videos too"},
        Refusal{"premultiply_png_frames", {"key", "@plate.mkv", "-o", "@k.####.png", "--premultiply"}, 2,
                "k.####.png: PNG files store straight alpha"},
        Refusal{"vfr_choice", {"key", "@plate.mkv", "-o", "@out.mov", "--vfr", "drop"}, 2, "the one choice is keep"},
        Refusal{"missing_clip", {"key", "@nothere.mov", "-o", "@out.mov"}, 1, "nothere.mov: no such file"},
        Refusal{"composite_sizes", {"composite", "@plate.mkv", "@small.mkv", "-o", "@out.mov"}, 2, "small.mkv is 32 x 24"}),
    [](const auto& info) { return std::string(info.param.name); });

using VideoOverwrite = ScratchTest;

TEST_F(VideoOverwrite, ReplacesTheWholeFileOnlyOnceTheNewOneIsComplete) {
    MakeClip(Path("plate.mkv"), kW, kH, "25", 4, PlateGraph(), {"-c:v", "ffv1"});
    tarnwick_cli_test::WriteBytes(Path("out.mov"), "old");
    const auto r = RunTarnwick({"key", P("plate.mkv"), "-o", P("out.mov"), "--overwrite", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(PlaysCleanly(Path("out.mov")));
    EXPECT_EQ(Files(), (std::vector<std::string>{"out.mov", "plate.mkv"}));
}

using VideoEffectOnVideo = ScratchTest;

// Animated thresholds follow the clip's own frame numbers, also when the run starts later.
TEST_F(VideoEffectOnVideo, AnimatedParametersFollowFrameNumbers) {
    // Blue 155 is 100 steps from the key's 255: keyed once the threshold passes 100, which a
    // threshold rising from 0 at frame 0 to 255 at frame 9 does at frame 4 (113).
    MakeClip(Path("blue.mkv"), kW, kH, "25", 10, "format=gbrp,geq=r=0:g=0:b=155", {"-c:v", "ffv1"});
    const auto r = RunTarnwick({"effect", P("blue.mkv"), "-o", P("out.mkv"), "--frames", "2-7", "--color", "0,0,255",
                                "--threshold", "0@0", "--threshold", "255@9", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Frames out = Decode(Path("out.mkv"));
    ASSERT_EQ(out.frames.size(), 6u);
    const std::vector<int> alpha{65535, 65535, 0, 0, 0, 0};  // frames 2 to 7
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(out.At(i, 10, 10)[3], alpha[i]) << "frame " << i + 2;
}

struct Pairing {
    const char* name;
    const char* fg;
    const char* bg;
};

void PrintTo(const Pairing& c, std::ostream* os) { *os << c.name; }

class CompositeOfVideo : public ScratchTest, public ::testing::WithParamInterface<Pairing> {};

// FG's key colour lets BG through; a still on either side serves every frame of the clip.
TEST_P(CompositeOfVideo, LaysForegroundOverBackgroundFrameByFrame) {
    const Pairing& c = GetParam();
    MakeClip(Path("plate.mkv"), kW, kH, "25", 5, PlateGraph(), {"-c:v", "ffv1"});
    MakeClip(Path("grey.mkv"), kW, kH, "25", 5, "format=gbrp,geq=r=100:g=100:b=100", {"-c:v", "ffv1"});
    Image key = Image::Make(kW, kH, 4, Sample::U8), grey = Image::Make(kW, kH, 4, Sample::U8);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            for (int ch = 0; ch < 3; ++ch) grey.At(x, y, ch) = 100;
            key.At(x, y, 1) = x < kW / 2 ? 255 : 0;
            key.At(x, y, 0) = x < kW / 2 ? 0 : 200;
            key.At(x, y, 3) = grey.At(x, y, 3) = 255;
        }
    tarnwick_cli_test::WriteImage(Path("grey.png"), grey);
    tarnwick_cli_test::WriteImage(Path("fg.png"), key);
    const auto r = RunTarnwick({"composite", P(c.fg), P(c.bg), "-o", P("out.mkv"), "--key", "0,255,0", "--threshold", "5",
                                "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Frames out = Decode(Path("out.mkv"));
    ASSERT_EQ(out.frames.size(), 5u);
    for (std::size_t f = 0; f < 5; ++f) {
        EXPECT_EQ(out.At(f, 4, 10)[0], 100 * 257) << "BG through the key, frame " << f;
        EXPECT_NE(out.At(f, kW - 4, 10)[0], 100 * 257) << "FG over it, frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    VideoInputs, CompositeOfVideo,
                         ::testing::Values(Pairing{"video_over_still", "plate.mkv", "grey.png"},
                                           Pairing{"still_over_video", "fg.png", "grey.mkv"},
                                           Pairing{"video_over_video", "plate.mkv", "grey.mkv"}),
                         [](const auto& info) { return std::string(info.param.name); });

using VideoSequences = ScratchTest;

TEST_F(VideoSequences, TurnIntoVideoAndVideoIntoSequences) {
    MakeClip(Path("plate.mkv"), kW, kH, "25", 6, PlateGraph(), {"-c:v", "ffv1"});
    auto r = RunTarnwick({"key", P("plate.mkv"), "-o", P("k.####.png"), "--frames", "1-4", "--key", "0,255,0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"k.0001.png", "k.0002.png", "k.0003.png", "k.0004.png", "plate.mkv"}));
    const Image k3 = tarnwick_cli_test::ReadImage(Path("k.0003.png"));
    EXPECT_EQ(FrameOfRed(std::uint16_t(k3.At(kW - 8, kH / 2, 0) * 257)), 3) << "files named by the clip's frames";
    EXPECT_EQ(k3.At(4, 4, 3), 0);

    r = RunTarnwick({"key", P("k.####.png"), "--frames", "1-4", "-o", P("back.mov"), "--fps", "30000/1001", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Probe(Path("back.mov"))["streams"][0].value("r_frame_rate", ""), "30000/1001");
    EXPECT_EQ(FrameNumbers(Decode(Path("back.mov"))), (std::vector<int>{1, 2, 3, 4}));
}

// --auto-key and --pick X,Y:R choose the key from the first frame the run keys: a clip's frame,
// or a sequence's file when the output is a video.
TEST_F(VideoSequences, KeyChoicesReadTheFirstFrameBeingKeyed) {
    MakeClip(Path("plate.mkv"), kW, kH, "25", 6, PlateGraph(), {"-c:v", "ffv1"});
    auto r = RunTarnwick({"key", P("plate.mkv"), "-o", P("k.####.png"), "--frames", "1-3", "--key", "0,255,0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"key", "@plate.mkv", "-o", "@auto.####.png", "--frames", "2-3", "--auto-key"},
         "key colour 0,255,0 (estimated from the backing of " + P("plate.mkv") + ")"},
        {{"key", "@plate.mkv", "-o", "@pick.mov", "--pick", "4,4:2"}, "key colour 0,255,0 (averaged around --pick 4,4:2)"},
        {{"composite", "@k.####.png", "@k.####.png", "-o", "@over.mkv", "--frames", "2-3", "--auto-key"},
         "key colour 0,255,0 (estimated from the backing of " + P("k.0002.png") + ")"},
        {{"key", "@k.####.png", "-o", "@seq.mov", "--pick", "4,4:1"}, "key colour 0,255,0 (averaged around --pick 4,4:1)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(a.front() == '@' ? P(a.substr(1)) : a);
        args.push_back("--overwrite");
        r = RunTarnwick(args);
        EXPECT_EQ(r.exitCode, 0) << c.args[4] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[4] << ": " << r.err;
    }
    r = RunTarnwick({"key", P("plate.mkv"), "-o", P("far.mov"), "--pick", "64,2:1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--pick 64,2: outside " + P("plate.mkv") + " (64 x 48)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("far.mov")));
}

struct Module {
    const char* name;
    const char* content;  // what lies where the module belongs; null for nothing
    const char* says;
};

void PrintTo(const Module& c, std::ostream* os) { *os << c.name; }

class VideoModule : public ScratchTest, public ::testing::WithParamInterface<Module> {};

// A tarnwick installed without a working video module says so for video, and runs images as
// before: image runs never open the module.
TEST_P(VideoModule, MissingOrBrokenIsSaidAndImagesStillRun) {
    const fs::path bin = Path("bin");
    fs::create_directories(bin);
    const fs::path tool = fs::path(TARNWICK_CLI_PATH);
    for (const auto& e : fs::directory_iterator(tool.parent_path())) {
        const std::string name = e.path().filename().string();
        if (name == "tarnwick" || name == "Tarnwick.dlv" || name.rfind("libtarnhost.so", 0) == 0)
            fs::copy(e.path(), bin / name, fs::copy_options::copy_symlinks);
    }
    if (GetParam().content) tarnwick_cli_test::WriteBytes(bin / "tarnwick-video.so", GetParam().content);
    MakeClip(Path("plate.mkv"), kW, kH, "25", 2, PlateGraph(), {"-c:v", "ffv1"});
    tarnwick_cli_test::WriteImage(Path("still.png"), Image::Make(kW, kH, 4, Sample::U8));
    auto run = [&](std::vector<std::string> args) {
        const std::string program = (bin / "tarnwick").string();
        return RunTool(program, args);
    };
    const auto video = run({"key", P("plate.mkv"), "-o", P("out.mov")});
    EXPECT_EQ(video.exitCode, 1);
    EXPECT_NE(video.err.find(GetParam().says), std::string::npos) << video.err;
    EXPECT_FALSE(fs::exists(Path("out.mov")));
    const auto image = run({"key", P("still.png"), "-o", P("out.png"), "-q"});
    EXPECT_EQ(image.exitCode, 0) << image.err;
}

INSTANTIATE_TEST_SUITE_P(
    VideoInstalls, VideoModule,
    ::testing::Values(Module{"missing", nullptr, "video files need tarnwick's video module, tarnwick-video.so, which is not installed"},
                      Module{"broken", "not a shared object", "tarnwick-video.so: the video module cannot be loaded"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick_video_test
