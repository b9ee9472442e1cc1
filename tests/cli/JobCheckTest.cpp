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
    job.given.output = "key.####.png";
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
    {"farm_of_a_video", [](Job& j) { j.inputs = {{"IN", "clip.mov"}}; j.given.frames = "0-9"; j.chunk = 1; j.task = 1; },
     "--chunk and --task cut image sequences into tasks; a run with a video is one task"},
    {"skip_and_overwrite", [](Job& j) { j.skipExisting = j.overwrite = true; },
     "--skip-existing and --overwrite contradict each other; give one"},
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
        job.given.output = (dir / "key.####.png").string();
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
