// What a video run reports, as an image run does: the log's line for every frame, the summary,
// the list of failed frames to run again, and image sequences found on disk without --frames.
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LimitedRun.h"
#include "VideoSupport.h"

namespace tarnwick_video_test {
namespace {

namespace fs = std::filesystem;

using tarnwick_cli_test::Image;
using tarnwick_cli_test::RunTarnwick;
using tarnwick_cli_test::Sample;
using tarnwick_cli_test::ScratchTest;

std::vector<nlohmann::json> LogLines(const fs::path& log) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(tarnwick_cli_test::ReadBytes(log));
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << "not one JSON value: " << line;
        if (nlohmann::json::accept(line)) lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

std::string Name(const std::string& stem, int frame, const std::string& ext = "png") {
    char n[16];
    std::snprintf(n, sizeof n, "%04d", frame);
    return stem + "." + n + "." + ext;
}

// A flat frame compresses to a few hundred bytes; a noisy one to about its raw size.
Image Frame(bool noisy, int seed) {
    Image im = Image::Make(64, 48, 3, Sample::U8);
    unsigned x = 2463534242u + unsigned(seed);
    for (double& v : im.v) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        v = noisy ? double(x % 256) : 40.0;
    }
    return im;
}

using VideoRunReports = ScratchTest;

// Video into an image sequence on a disk that takes only small files: the frames that cannot be
// written fail alone, the others are written, and the summary, the list to run again and the
// log say exactly which.
TEST_F(VideoRunReports, AFullDiskListsEveryFailedFrameAndTheOthersAreWritten) {
    const std::vector<int> noisy{3, 7, 8};
    for (int f = 0; f < 12; ++f)
        tarnwick_cli_test::WriteImage(Path(Name("src", f)),
                                      Frame(std::find(noisy.begin(), noisy.end(), f) != noisy.end(), f));
    Ffmpeg({"-framerate", "25", "-start_number", "0", "-i", P("src.%04d.png"), "-c:v", "ffv1", P("clip.mkv")});

    const auto r = tarnwick_cli_test::RunLimited(
        {"key", P("clip.mkv"), "-o", P("k.####.png"), "-j", "3", "--log", P("run.log")}, Dir(),
        tarnwick_cli_test::DiskOf(6000));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("9 frames, 3 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("3 frames failed: 3,7-8 (run them again with --frames 3,7-8)"), std::string::npos) << r.err;
    std::map<int, std::string> status;
    for (const auto& l : LogLines(Path("run.log"))) status[l["frame"].get<int>()] = l["status"].get<std::string>();
    ASSERT_EQ(status.size(), 12u);
    for (int f = 0; f < 12; ++f) {
        const bool fails = std::find(noisy.begin(), noisy.end(), f) != noisy.end();
        EXPECT_EQ(status[f], fails ? "failed" : "done") << "frame " << f;
        EXPECT_EQ(fs::exists(Path(Name("k", f))), !fails) << "frame " << f;
    }
}

// A clip damaged part way: the frames before the damage are written, the damaged one fails,
// and the frames after it, which cannot be decoded, are named as not run.
TEST_F(VideoRunReports, FramesADamagedClipKeepsFromRunningAreNamed) {
    MakeClip(Path("good.mov"), 64, 48, "25", 20, PlateGraph(), {"-c:v", "prores_ks", "-profile:v", "4444"});
    std::string mov = tarnwick_cli_test::ReadBytes(Path("good.mov"));
    for (std::size_t i = mov.size() / 2; i < mov.size() * 3 / 4; i += 97) mov[i] = static_cast<char>(mov[i] ^ 0xA5);
    tarnwick_cli_test::WriteBytes(Path("damaged.mov"), mov);
    const auto r = RunTarnwick({"key", "damaged.mov", "-o", "k.####.png", "-j", "2"}, Dir());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::vector<int> written;
    for (int f = 0; f < 20; ++f)
        if (fs::exists(Path(Name("k", f)))) written.push_back(f);
    ASSERT_FALSE(written.empty()) << r.err;
    ASSERT_LT(written.size(), 20u) << r.err;
    const int firstMissing = static_cast<int>(written.size());
    EXPECT_EQ(written.back(), firstMissing - 1) << "the frames before the damage, in order";
    EXPECT_NE(r.err.find("1 frame failed: " + std::to_string(firstMissing)), std::string::npos) << r.err;
    if (firstMissing < 19) {
        const std::string rest = std::to_string(firstMissing + 1) + "-19";
        EXPECT_NE(r.err.find("not run: " + rest + " (run them with --frames " + rest), std::string::npos) << r.err;
    }
}

struct Logged {
    const char* name;
    std::vector<std::string> args;  // after "key"
    const char* output;             // every line's output
};

void PrintTo(const Logged& c, std::ostream* os) { *os << c.name; }

class VideoRunLogs : public ScratchTest, public ::testing::WithParamInterface<Logged> {};

// --log is kept whether the video is read or written, one line per frame; an image sequence
// made into a video is found on disk, as for image outputs.
TEST_P(VideoRunLogs, HaveALinePerFrame) {
    const Logged& c = GetParam();
    for (int f = 1; f <= 5; ++f) tarnwick_cli_test::WriteImage(Path(Name("seq", f)), Frame(false, f));
    MakeClip(Path("plate.mkv"), 64, 48, "25", 5, PlateGraph(), {"-c:v", "ffv1"});
    std::vector<std::string> args{"key"};
    for (const auto& a : c.args) args.push_back(a);
    args.insert(args.end(), {"--log", "run.log"});
    const auto r = RunTarnwick(args, Dir());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = LogLines(Path("run.log"));
    ASSERT_EQ(lines.size(), 5u);
    for (const auto& l : lines) {
        EXPECT_EQ(l["status"], "done") << l.dump();
        EXPECT_NE(l["output"].get<std::string>().find(c.output), std::string::npos) << l.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Video, VideoRunLogs,
    ::testing::Values(Logged{"sequence_into_video_without_frames", {"seq.####.png", "-o", "out.mov"}, "out.mov"},
                      Logged{"video_into_video", {"plate.mkv", "-o", "out.mkv"}, "out.mkv"},
                      Logged{"video_into_sequence", {"plate.mkv", "-o", "k.####.png"}, "k.000"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without --frames, the sequence's frames are found on disk, and the summary says so.
TEST_F(VideoRunReports, ASequenceIntoVideoFindsItsFrames) {
    for (int f = 3; f <= 6; ++f) tarnwick_cli_test::WriteImage(Path(Name("seq", f)), Frame(false, f));
    const auto r = RunTarnwick({"key", "seq.####.png", "-o", "out.mkv"}, Dir());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("4 frames (found 3-6)"), std::string::npos) << r.out;
    EXPECT_EQ(Decode(Path("out.mkv")).frames.size(), 4u);
}

// A composite of opaque clips loses no alpha, so it may go into a codec without any; one whose
// foreground has alpha may not.
TEST_F(VideoRunReports, ACompositeOfOpaqueClipsGoesIntoH264) {
    MakeClip(Path("fg.mkv"), 64, 48, "25", 3, PlateGraph(), {"-c:v", "ffv1"});
    MakeClip(Path("bg.mkv"), 64, 48, "25", 3, "format=gbrp", {"-c:v", "ffv1"});
    MakeClip(Path("fga.mov"), 64, 48, "25", 3, "format=rgba", {"-c:v", "qtrle"});
    auto r = RunTarnwick({"composite", "fg.mkv", "bg.mkv", "-o", "out.mp4", "--key", "0,255,0"}, Dir());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Decode(Path("out.mp4")).frames.size(), 3u);
    r = RunTarnwick({"composite", "fga.mov", "bg.mkv", "-o", "out2.mp4", "--key", "0,255,0"}, Dir());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("-o out2.mp4: H.264 (h264) cannot carry alpha"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out2.mp4")));
}

// Ctrl-C in a video run into images: every frame that was handed to a worker has its line,
// done exactly when its file is there, and the frames named not written are the ones missing.
TEST_F(VideoRunReports, AnInterruptLogsEveryFrameInFlight) {
    Ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=320x240:r=25," + PlateGraph(), "-frames:v", "300", "-c:v", "ffv1",
            P("long.mkv")});
    auto run = tarnwick_cli_test::StartTarnwick(
        {"key", P("long.mkv"), "-o", P("k.####.tif"), "-j", "2", "--compression", "none", "--log", P("run.log")}, Dir());
    WaitUntilWritten(run.pid, 2u << 20);
    kill(run.pid, SIGINT);
    const auto r = run.Wait();
    if (r.exitCode == 0) GTEST_SKIP() << "the run finished before the interrupt arrived";
    ASSERT_EQ(r.exitCode, 130) << r.err;
    int done = 0;
    for (const auto& l : LogLines(Path("run.log"))) {
        const int f = l["frame"].get<int>();
        const bool written = fs::exists(Path(Name("k", f, "tif")));
        EXPECT_EQ(l["status"] == "done", written) << l.dump();
        EXPECT_TRUE(l["status"] == "done" || l["status"] == "interrupted") << l.dump();
        done += written;
    }
    int files = 0;
    for (const auto& name : Files()) files += name.rfind("k.", 0) == 0;
    EXPECT_EQ(done, files);
    EXPECT_NE(r.err.find("not written: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tarnwick_video_test
