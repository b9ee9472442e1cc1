// The typed job's checks: a job a front end built from values is refused as a whole before any
// file is touched, with the message the command line gives for the same options.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "job/Job.h"
#include "pipeline/ExitCode.h"
#include "pipeline/RunPreparation.h"

namespace tarnwick_engine {
namespace {

Job KeyJob() {
    Job job;
    job.command = "key";
    job.inputs = {{"IN", "plate.####.png"}};
    job.outputs.main = "key.####.png";
    return job;
}

struct BadJob {
    const char* name;
    std::function<void(Job&)> change;
    const char* message;
};

const BadJob kBadJobs[] = {
    {"no_input", [](Job& j) { j.inputs.clear(); }, "no input given"},
    {"task_without_chunk", [](Job& j) { j.frames = {{1, 2}}; j.task = 1; },
     "--task needs --chunk N, the frames each task runs"},
    {"chunk_without_task", [](Job& j) { j.frames = {{1, 2}}; j.chunk = 1; },
     "--chunk needs --task K (or --task auto) to say which chunk this task runs"},
    {"farm_without_frames", [](Job& j) { j.chunk = 1; j.task = 1; },
     "--chunk and --task cut the frames of --frames into tasks: give --frames (for example --frames 1-240 --chunk "
     "10 --task 1)"},
    {"farm_of_a_video", [](Job& j) { j.inputs = {{"IN", "clip.mov"}}; j.video.frames = "0-9"; j.chunk = 1; j.task = 1; },
     "--chunk and --task cut image sequences into tasks; a run with a video is one task"},
    {"skip_and_overwrite", [](Job& j) { j.skipExisting = j.overwrite = true; },
     "--skip-existing and --overwrite contradict each other; give one"},
    // The video options, as values: refused where they do not apply, before any file is opened.
    {"codec_without_video", [](Job& j) { j.video.codecName = "prores"; },
     "--codec is for video inputs and outputs (.mov, .mp4, .mkv, .webm, ...)"},
    {"rate_without_video", [](Job& j) { j.video.fps = FrameRate{25, 1}; },
     "--fps is for video inputs and outputs (.mov, .mp4, .mkv, .webm, ...)"},
    {"colour_of_a_video", [](Job& j) { j.inputs = {{"IN", "clip.mov"}}; j.colour.managed = true; },
     "colour management (--color-managed, --colorspace, --output-colorspace, --ocio, --key-space) is for image "
     "files; a video's frames are keyed as decoded"},
    {"video_output_with_image_matte", [](Job& j) { j.outputs.main = "k.mov"; j.outputs.matte = "m.png"; },
     "--matte m.png: the output -o is a video, so --matte and --preview must be videos too (.mov, .mkv, .webm)"},
    {"codec_for_image_outputs", [](Job& j) { j.inputs = {{"IN", "clip.mov"}}; j.video.codecName = "ffv1"; },
     "--codec ffv1: is for video outputs (.mov, .mkv, .webm, .mp4)"},
    {"depth_of_a_video_output", [](Job& j) { j.outputs.main = "k.mov"; j.depth = Depth::U16; },
     "--depth is for image outputs; a video output's depth is its codec's"},
    {"offset_of_a_video_run", [](Job& j) { j.inputs = {{"IN", "clip.mov"}}; j.frameOffset = 10; },
     "--frame-offset renumbers image sequences; it does not apply to a run with a video"},
    {"codec_tarnwick_does_not_write", [](Job& j) { j.outputs.main = "k.mov"; j.video.codecName = "theora"; },
     "--codec theora: not a codec tarnwick writes; the codecs are prores4444, prores4444xq, prores422hq, qtrle, png, "
     "ffv1, vp9, h264"},
    {"config_without_a_name", [](Job& j) { j.colour.config = ""; },
     "--ocio needs a file name: give the OpenColorIO config file, as --ocio config.ocio (or leave --ocio out for "
     "$OCIO's config or the built-in spaces)"},
};

TEST(JobCheck, RefusesEachBadJobWithItsMessage) {
    for (const auto& bad : kBadJobs) {
        SCOPED_TRACE(bad.name);
        Job job = KeyJob();
        bad.change(job);
        const auto problem = CheckJob(job);
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(*problem, bad.message);
    }
}

TEST(JobCheck, AcceptsAFarmTaskOfGivenFrames) {
    Job job = KeyJob();
    job.frames = {{1, 2, 3}};
    job.chunk = 2;
    job.task = 1;
    EXPECT_EQ(CheckJob(job), std::nullopt);
}

// Preparation checks the job first: a bad job is a usage error said as the command's own, and
// nothing is created where its outputs would go.
TEST(JobCheck, PreparationRefusesABadJobBeforeTouchingFiles) {
    const auto dir = std::filesystem::temp_directory_path() / "tarnwick-job-check";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const auto& bad : kBadJobs) {
        SCOPED_TRACE(bad.name);
        Job job = KeyJob();
        job.outputs.main = (dir / "key.####.png").string();
        job.log = (dir / "run.log").string();
        bad.change(job);
        PreparedRun run;
        testing::internal::CaptureStderr();
        const int rc = PrepareJob(job, &run);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, kExitUsage);
        EXPECT_EQ(said, std::string("tarnwick key: ") + bad.message + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnwick_engine
