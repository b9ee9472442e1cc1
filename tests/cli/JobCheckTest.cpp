// The typed job's checks: a job a front end built from values is refused as a whole before any
// file is touched, with the message the command line gives for the same options.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "job/Job.h"
#include "pipeline/ExitCode.h"
#include "pipeline/JobRun.h"
#include "pipeline/RunPreparation.h"
#include "pipeline/Sinks.h"
#include "pipeline/Sources.h"
#include "tarnhost/Bitmaps.h"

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
    {"key_and_pick", [](Job& j) { j.filterKey = FilterKeySettings{std::nullopt, Rgb8{0, 0, 255}, std::nullopt}; j.pick = PixelPos{1, 1}; },
     "--key and --pick both give the key colour; give one"},
    {"colour_and_pick",
     [](Job& j) {
         j.command = "effect";
         j.effectKey.emplace().color.plain = RgbUnit{0, 0, 1};
         j.pick = PixelPos{1, 1};
     },
     "--color and --pick both give the key colour; give one"},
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
        EXPECT_EQ(said, "tarnwick " + job.command + ": " + bad.message + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
    std::filesystem::remove_all(dir);
}

// A frame held in memory: a 3 x 2 bitmap whose red is `red`.
class HeldInput : public InputSource {
public:
    explicit HeldInput(WORD red) : red_(red) {}
    std::string Load(PipelineFrame& frame, std::size_t k, bool, Worker&) override {
        ++loads;
        LoadedImage image{tarnhost::CreateBitmap(3, 2), ImageOrigin{}};
        for (int i = 0; i < 6; ++i) tarnhost::Pixels(*image.bitmap)[i] = {red_, 0, 0, 0xFFFF};
        frame.own[k] = std::move(image);
        frame.images[k] = &*frame.own[k];
        return {};
    }
    std::size_t FrameBytes() const override { return 6 * 8; }
    int loads = 0;

private:
    WORD red_;
};

// Where a held result goes: its pixels, and the frame's number.
class HeldOutput : public FrameSink {
public:
    FrameOutcome Take(PipelineFrame& frame, Bitmap& result, const ImageOrigin&, Worker&) override {
        number = frame.files->frame;
        pixels.assign(tarnhost::Pixels(result), tarnhost::Pixels(result) + 6);
        return frame.outcome;
    }
    long long number = -1;
    std::vector<BMM_Color_64> pixels;
};

Job HeldJob(std::size_t inputs) {
    Job job;
    job.command = inputs == 2 ? "composite" : "key";
    if (inputs == 2)
        job.inputs = {{"FG", "fg", std::make_shared<HeldInput>(100)}, {"BG", "bg", std::make_shared<HeldInput>(200)}};
    else
        job.inputs = {{"IN", "image", std::make_shared<HeldInput>(100)}};
    job.outputs.main = "out";
    job.outputs.held = std::make_shared<HeldOutput>();
    return job;
}

const BadJob kBadHeldJobs[] = {
    {"held_input_into_a_file", [](Job& j) { j.outputs.held.reset(); j.outputs.main = "k.png"; },
     "-o k.png is a file but the inputs are held in memory; a run reads and writes frames held in memory, or files, "
     "not both"},
    {"file_over_a_held_input", [](Job& j) { j.inputs[0] = {"FG", "fg.png"}; },
     "FG fg.png is a file but the run's frames are held in memory; a run reads and writes frames held in memory, or "
     "files, not both"},
    {"two_frames", [](Job& j) { j.frames = {{1, 2}}; },
     "--frames: frames held in memory are one frame; give one frame number"},
    {"a_matte_file", [](Job& j) { j.outputs.matte = "m.png"; },
     "--matte is for runs of files; the frames of this run are held in memory (-o out)"},
    {"a_log", [](Job& j) { j.log = "run.log"; },
     "--log is for runs of files; the frames of this run are held in memory (-o out)"},
    {"premultiplied", [](Job& j) { j.premultiply = true; },
     "--premultiply is for runs of files; the frames of this run are held in memory (-o out)"},
    // The job's own rules come first, as for files.
    {"key_and_pick", [](Job& j) { j.filterKey = FilterKeySettings{std::nullopt, Rgb8{0, 0, 255}, std::nullopt}; j.pick = PixelPos{1, 1}; },
     "--key and --pick both give the key colour; give one"},
};

// A job of frames held in memory is checked as a whole by CheckJob, and preparing it says the
// same without printing anything.
TEST(JobCheck, RefusesEachBadJobOfHeldFramesWithItsMessage) {
    for (const auto& bad : kBadHeldJobs) {
        SCOPED_TRACE(bad.name);
        Job job = HeldJob(2);
        bad.change(job);
        EXPECT_EQ(CheckJob(job), std::optional<std::string>(bad.message));
        PreparedRun run;
        testing::internal::CaptureStderr();
        EXPECT_EQ(PrepareHeldJob(job, &run), std::optional<std::string>(bad.message));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(run.frames.empty());
    }
}

// A job of held frames runs its one frame through RunJob: each input from its own source (the
// last keyed in place, FG beside it), the result into the held sink at the job's frame number,
// uncounted, as PrepareJob would prepare it too.
TEST(JobCheck, HeldFramesRunThroughTheJobsPipeline) {
    for (const std::size_t inputs : {1, 2}) {
        for (const bool throughPrepareJob : {false, true}) {
            SCOPED_TRACE(std::to_string(inputs) + (throughPrepareJob ? " inputs, PrepareJob" : " inputs"));
            Job job = HeldJob(inputs);
            job.frames = {{7}};
            PreparedRun run;
            if (throughPrepareJob)
                ASSERT_EQ(PrepareJob(job, &run), kExitOk);
            else
                ASSERT_EQ(PrepareHeldJob(job, &run), std::nullopt);
            ASSERT_EQ(run.frames.size(), 1u);
            const std::vector<std::string> names =
                inputs == 2 ? std::vector<std::string>{"fg", "bg"} : std::vector<std::string>{"image"};
            EXPECT_EQ(run.frames[0].inputs, names);
            EXPECT_FALSE(run.countKeyed);
            RunImages images(run);
            bool counted = true;
            WORD fgRed = 0;
            const RunTotals totals = RunJob(run, images, [&](long long frame, Bitmap& source, const Bitmap* fg,
                                                             Worker& worker) {
                counted = worker.countKeyed;
                if (fg) fgRed = tarnhost::Pixels(*fg)[0].r;
                for (int i = 0; i < 6; ++i) tarnhost::Pixels(source)[i].a = WORD(frame);
                FrameOutcome done;
                done.pixels = 6;
                return done;
            });
            EXPECT_EQ(totals.done, 1u);
            EXPECT_FALSE(counted);
            EXPECT_EQ(fgRed, inputs == 2 ? 100 : 0);
            const auto& out = static_cast<const HeldOutput&>(*job.outputs.held);
            EXPECT_EQ(out.number, 7);
            ASSERT_EQ(out.pixels.size(), 6u);
            EXPECT_EQ(out.pixels[5].r, inputs == 2 ? 200 : 100) << "the last input is the one keyed";
            EXPECT_EQ(out.pixels[5].a, 7);
            for (const auto& in : job.inputs) EXPECT_EQ(static_cast<const HeldInput&>(*in.held).loads, 1);
        }
    }
}

}  // namespace
}  // namespace tarnwick_engine
