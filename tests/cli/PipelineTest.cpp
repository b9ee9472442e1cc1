// The one pipeline every run goes through, with sources and sinks of the test's own: frames
// reach the sink in order however the workers finish them, no more frames hold memory at once
// than the bound allows, a sink that is one file ends at its first failed frame, a source that
// cannot read past a frame ends the run there, and an interrupt gives every frame handed out a
// line in the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "outputs/FrameLog.h"
#include "pipeline/MemoryBound.h"
#include "pipeline/Pipeline.h"
#include "plugin_host/Interrupt.h"
#include "plugin_host/ProgressReport.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {
namespace {

std::vector<FrameFiles> Frames(int n) {
    std::vector<FrameFiles> frames(n);
    for (int i = 0; i < n; ++i) {
        frames[i].frame = 100 + i;
        frames[i].inputs = {"in." + std::to_string(100 + i)};
        frames[i].output = "out." + std::to_string(100 + i);
    }
    return frames;
}

// Counts what is alive at once: frames read and not yet given back.
struct Census {
    std::atomic<int> alive{0};
    std::atomic<int> most{0};
    void Up() {
        const int now = ++alive;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    void Down() { --alive; }
};

struct CountedHold : SourceHold, SinkHold {
    explicit CountedHold(Census& c) : census(c) { census.Up(); }
    ~CountedHold() override { census.Down(); }
    Census& census;
};

struct Picture : SinkHold {
    explicit Picture(std::vector<std::unique_ptr<SourceHold>> read) : read(std::move(read)) {}
    std::vector<std::unique_ptr<SourceHold>> read;
};

// A source of frames `bytes` large; reading ahead when asked, failing to read frame `failAt`.
class TestSource : public InputSource {
public:
    TestSource(bool ahead, std::size_t bytes, Census* census = nullptr, long long failAt = -1)
        : ahead_(ahead), bytes_(bytes), census_(census), failAt_(failAt) {}
    bool ReadsAhead() const override { return ahead_; }
    std::string Fetch(PipelineFrame& frame, std::size_t k) override {
        if (frame.files->frame == failAt_) return "cannot read past " + std::to_string(failAt_);
        if (census_) frame.fetched[k] = std::make_unique<CountedHold>(*census_);
        return {};
    }
    std::string Load(PipelineFrame&, std::size_t, bool, Worker&) override { return {}; }
    std::size_t FrameBytes() const override { return bytes_; }

private:
    bool ahead_;
    std::size_t bytes_;
    Census* census_;
    long long failAt_;
};

// A sink recording the order it is given frames in; one file when asked (holding what was read
// for each frame until it is written), failing frame `failAt` on its worker.
class TestSink : public FrameSink {
public:
    TestSink(bool oneFile, std::size_t budget, long long failAt = -1)
        : oneFile_(oneFile), budget_(budget), failAt_(failAt) {}
    FrameOutcome Take(PipelineFrame& frame, Bitmap&, const ImageOrigin&, Worker&) override {
        if (frame.files->frame == failAt_) return FrameOutcome::Fail("disk full");
        // The frame's "picture" keeps what was read for it until written.
        if (oneFile_) frame.made = std::make_unique<Picture>(std::move(frame.fetched));
        return frame.outcome;
    }
    FrameOutcome Put(PipelineFrame& frame) override {
        put.push_back(frame.files->frame);
        return frame.outcome;
    }
    bool OneFile() const override { return oneFile_; }
    std::size_t CopiesHeld() const override { return 1; }
    std::size_t MemoryBudget() const override { return budget_; }
    void Finish(bool failed, RunTotals&, std::vector<FrameRecord>& lines) override {
        failedFrame = failed;
        for (const auto& l : lines) held.push_back(l.frame);
    }
    std::vector<long long> put;
    std::vector<long long> held;
    bool failedFrame = false;

private:
    bool oneFile_;
    std::size_t budget_;
    long long failAt_;
};

// The work of a frame: the sink's Take, with a dummy result.
PipelineWork Work(FrameSink& sink, const std::function<void(PipelineFrame&)>& before = {}) {
    return [&sink, before](PipelineFrame& frame, Worker& worker) {
        if (before) before(frame);
        if (Interrupted()) return FrameOutcome::Stopped();
        FrameOutcome done;
        done.pixels = 10;
        done.keyed = 1;
        frame.outcome = done;
        const auto result = tarnhost::CreateBitmap(1, 1);
        return sink.Take(frame, *result, ImageOrigin{}, worker);
    };
}

// Frames 100.. of a run of `count`: each logged or named as not run, and neither list names a
// frame twice.
bool EveryFrameNamed(std::size_t count, std::vector<long long> logged, std::vector<long long> notRun) {
    std::sort(logged.begin(), logged.end());
    std::sort(notRun.begin(), notRun.end());
    if (std::adjacent_find(logged.begin(), logged.end()) != logged.end()) return false;
    if (std::adjacent_find(notRun.begin(), notRun.end()) != notRun.end()) return false;
    std::vector<long long> all;
    std::set_union(logged.begin(), logged.end(), notRun.begin(), notRun.end(), std::back_inserter(all));
    return all.size() == count && all.front() == 100 && all.back() == 100 + static_cast<long long>(count) - 1;
}

// What a front end is told of the run: the events counted, the messages kept.
class RecordedProgress : public ProgressReport {
public:
    void LookStarted(std::size_t) override {}
    void LookStep(std::size_t) override {}
    void LookFinished() override {}
    void RunStarted(std::size_t n, int s) override {
        frames = n;
        slots = s;
    }
    void FrameFraction(int, double) override {}
    void Title(const std::string&) override {}
    void FrameDone(int slot) override {
        ++done;
        if (slot < 0 || slot >= slots) ++outOfSlot;
    }
    void Message(const std::string& line) override {
        std::lock_guard<std::mutex> lock(m);
        messages.push_back(line);
    }
    void RunFinished() override { ++finished; }
    std::size_t frames = 0;
    int slots = 0;
    std::atomic<int> done{0}, outOfSlot{0}, finished{0};
    std::mutex m;
    std::vector<std::string> messages;
};

struct Shape {
    const char* name;
    int jobs;
    bool readsAhead;
};
const Shape kShapes[] = {{"one job", 1, false}, {"one job reading ahead", 1, true}, {"four jobs", 4, false},
                         {"four jobs reading ahead", 4, true}};

// The first frame finishes last: the sink still sees every frame in order, and the totals add up.
TEST(Pipeline, TheSinkIsGivenFramesInOrderWhateverOrderTheyFinishIn) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const auto frames = Frames(12);
        RecordedProgress progress;
        TestSource source(shape.readsAhead, 1000);
        TestSink sink(true, std::size_t(1) << 30);
        std::mutex m;
        std::condition_variable cv;
        int finished = 0;
        // With several workers the first frame waits until three others are done.
        auto hold = [&](PipelineFrame& frame) {
            std::unique_lock<std::mutex> lock(m);
            if (shape.jobs > 1 && frame.seq == 0)
                cv.wait(lock, [&] { return finished >= 3; });
            else
                ++finished;
            cv.notify_all();
        };
        const RunTotals totals = RunPipeline(frames, {&source}, sink, {shape.jobs, &progress}, Work(sink, hold));
        std::vector<long long> expected;
        for (const auto& f : frames) expected.push_back(f.frame);
        EXPECT_EQ(sink.put, expected);
        EXPECT_EQ(sink.held, expected) << "a file's log lines, in order";
        EXPECT_EQ(totals.done, 12u);
        EXPECT_EQ(totals.pixels, 120u);
        EXPECT_EQ(totals.keyed, 12u);
        EXPECT_FALSE(sink.failedFrame);
        // The front end is told the run's shape and each frame done, on the workers it was told of.
        EXPECT_EQ(progress.frames, 12u);
        EXPECT_GE(progress.slots, 1);
        EXPECT_LE(progress.slots, shape.jobs);
        EXPECT_EQ(progress.done.load(), 12);
        EXPECT_EQ(progress.outOfSlot.load(), 0);
        EXPECT_GE(progress.finished.load(), 1);
        EXPECT_TRUE(progress.messages.empty());
    }
}

// Frames of a third of the budget each (read, as a bitmap and as a picture: 3 x 1/9): at most three
// frames hold memory at once, from being read until written, however many jobs were asked for.
TEST(Pipeline, NoMoreFramesHoldMemoryThanTheBoundAllows) {
    const std::size_t budget = std::size_t(900) << 20;
    ASSERT_EQ(FramesInFlight(budget / 3, budget, 8), 3u);
    for (bool oneFile : {false, true}) {
        SCOPED_TRACE(oneFile ? "one file" : "image files");
        Census census;
        RecordedProgress progress;
        std::atomic<int> working{0}, mostWorking{0};
        TestSource source(true, budget / 9, &census);
        TestSink sink(oneFile, budget);
        auto count = [&](PipelineFrame&) {
            const int now = ++working;
            int seen = mostWorking.load();
            while (now > seen && !mostWorking.compare_exchange_weak(seen, now)) {
            }
            usleep(1000);
            --working;
        };
        const RunTotals totals = RunPipeline(Frames(40), {&source}, sink, {8, &progress}, Work(sink, count));
        EXPECT_EQ(totals.done, 40u);
        EXPECT_LE(census.most.load(), 3);
        EXPECT_LE(mostWorking.load(), 3) << "the workers are cut to the frames in flight";
        EXPECT_EQ(census.alive.load(), 0);
    }
}

// A sink that is one file ends at its first failed frame: nothing after it goes in, the frames
// handed out after it end as interrupted, and the file is told a frame failed. Image files are
// each frame's own, so the other frames are written.
TEST(Pipeline, AFailedFrameEndsAFileButNotImageFiles) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        {
            RecordedProgress progress;
            TestSource source(shape.readsAhead, 1000);
            TestSink file(true, std::size_t(1) << 30, 104);
            const RunTotals totals = RunPipeline(Frames(20), {&source}, file, {shape.jobs, &progress}, Work(file));
            EXPECT_EQ(file.put, (std::vector<long long>{100, 101, 102, 103}));
            EXPECT_EQ(totals.done, 4u);
            EXPECT_EQ(totals.failed, 1u);
            EXPECT_EQ(totals.failedFrames, std::vector<long long>{104});
            EXPECT_TRUE(file.failedFrame);
            EXPECT_EQ(progress.messages, std::vector<std::string>{"tarnwick: frame 104: disk full"});
            // Every frame is logged or named as not run (those in flight are both), none twice.
            EXPECT_TRUE(EveryFrameNamed(20, file.held, totals.unfinishedFrames));
        }
        {
            RecordedProgress progress;
            TestSource source(shape.readsAhead, 1000);
            TestSink images(false, std::size_t(1) << 30, 104);
            const RunTotals totals = RunPipeline(Frames(20), {&source}, images, {shape.jobs, &progress}, Work(images));
            EXPECT_EQ(totals.done, 19u);
            EXPECT_EQ(totals.failedFrames, std::vector<long long>{104});
            EXPECT_TRUE(totals.unfinishedFrames.empty());
        }
    }
}

// A clip that cannot be decoded past frame 105: the frames before it are done, it fails, and the
// frames after it are named as not run.
TEST(Pipeline, ASourceThatCannotReadPastAFrameEndsTheRunThere) {
    for (int jobs : {1, 4}) {
        RecordedProgress progress;
        TestSource source(true, 1000, nullptr, 105);
        TestSink images(false, std::size_t(1) << 30);
        const RunTotals totals = RunPipeline(Frames(10), {&source}, images, {jobs, &progress}, Work(images));
        EXPECT_EQ(totals.done, 5u) << jobs;
        EXPECT_EQ(totals.failedFrames, std::vector<long long>{105}) << jobs;
        EXPECT_EQ(totals.unfinishedFrames, (std::vector<long long>{106, 107, 108, 109})) << jobs;
    }
}

// Interrupted while frame 106 is worked on (in a child process: an interrupt is for the
// process's life): no frame is handed out after it, every frame handed out has its line in the
// log (done or interrupted), and the frames without a line are exactly those named as not run.
TEST(Pipeline, AnInterruptLogsEveryFrameHandedOut) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const std::string log =
            (std::filesystem::temp_directory_path() / ("tarnwick-pipeline-" + std::to_string(getpid()) + ".log"))
                .string();
        EXPECT_EXIT(
            {
                std::string error;
                auto opened = FrameLog::Open(log, std::nullopt, &error);
                if (!opened) std::_Exit(2);
                FrameLog::SetCurrent(opened.get());
                RecordedProgress progress;
                TestSource source(shape.readsAhead, 1000);
                TestSink images(false, std::size_t(1) << 30);
                const auto frames = Frames(30);
                const RunTotals totals = RunPipeline(frames, {&source}, images, {shape.jobs, &progress},
                                                     Work(images, [](PipelineFrame& f) {
                                                         if (f.files->frame == 106) RequestInterrupt();
                                                     }));
                FrameLog::SetCurrent(nullptr);
                opened.reset();
                std::ifstream in(log);
                std::string line;
                std::vector<long long> logged;
                std::size_t interrupted = 0;
                while (std::getline(in, line)) {
                    logged.push_back(std::stoll(line.substr(line.find("\"frame\":") + 8)));
                    interrupted += line.find("\"interrupted\"") != std::string::npos;
                }
                const bool everyFrameOnce = EveryFrameNamed(frames.size(), logged, totals.unfinishedFrames);
                const bool stopped = logged.size() < frames.size() && interrupted >= 1 &&
                                     interrupted == totals.interrupted &&
                                     interrupted <= static_cast<std::size_t>(shape.jobs) + (shape.readsAhead ? 2 : 0);
                if (!(everyFrameOnce && stopped))
                    std::fprintf(stderr, "%zu lines, %zu interrupted, %zu counted, %zu not run\n", logged.size(),
                                 interrupted, totals.interrupted, totals.unfinishedFrames.size());
                std::_Exit(everyFrameOnce && stopped ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        std::filesystem::remove(log);
    }
}

}  // namespace
}  // namespace tarnwick_engine
