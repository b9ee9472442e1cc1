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
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "outputs/FrameLog.h"
#include "frames/FrameSource.h"
#include "pipeline/FrameSourceInput.h"
#include "pipeline/FrameWork.h"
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
// process's life), no later frame finishing before it: no frame is handed out after it, every frame handed out has its line in the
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
                                                         // Later frames wait for it, however
                                                         // the workers are scheduled.
                                                         while (f.files->frame > 106 && !Interrupted())
                                                             usleep(100);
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

// Frames a front end holds (the viewer's), by index: frame i's pixels carry 1000 + i in red.
class HeldFrames : public FrameSource {
public:
    explicit HeldFrames(bool sequential) : sequential_(sequential) {}
    std::size_t Count() const override { return 6; }
    long long Number(std::size_t i) const override { return 10 + static_cast<long long>(i); }
    double Rate() const override { return 0; }
    std::string Name(std::size_t i) const override { return "held " + std::to_string(i); }
    std::string File(std::size_t i) const override { return Name(i); }
    std::optional<LoadedImage> Read(std::size_t i, const ReadOptions&, std::string* error) override {
        {
            std::lock_guard<std::mutex> lock(m);
            reads.push_back(i);
        }
        if (i == 4) return *error = "held 4: gone", std::nullopt;
        auto bitmap = tarnhost::CreateBitmap(2, 1);
        for (int x = 0; x < 2; ++x) tarnhost::Pixels(*bitmap)[x] = {WORD(1000 + i), 0, 0, 0xFFFF};
        return LoadedImage{std::move(bitmap), ImageOrigin{}};
    }
    bool Sequential() const override { return sequential_; }
    std::mutex m;
    std::vector<std::size_t> reads;

private:
    bool sequential_;
};

// What the sink was given of each frame: the result's first pixel.
class PixelSink : public FrameSink {
public:
    FrameOutcome Take(PipelineFrame& frame, Bitmap& result, const ImageOrigin&, Worker&) override {
        std::lock_guard<std::mutex> lock(m);
        seen[frame.files->frame] = tarnhost::Pixels(result)[0];
        return frame.outcome;
    }
    std::mutex m;
    std::map<long long, BMM_Color_64> seen;
};

// A front end's frames through the same pipeline as files: each frame is its own source frame
// keyed by the pass, a frame that cannot be had fails alone, and frames a source gives cheaply
// only in order are read in order whatever the jobs.
TEST(Pipeline, AFrontEndsOwnFramesAreASourceLikeFiles) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        HeldFrames held(shape.readsAhead);
        FrameSourceInput input(held, ReadOptions{});
        PixelSink sink;
        RecordedProgress progress;
        std::vector<FrameFiles> frames(held.Count());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frames[i].frame = held.Number(i);
            frames[i].inputs = {held.File(i)};
            frames[i].output = "view";
        }
        const FrameStages none;
        // The "pass" marks each pixel with the frame's number in its alpha.
        const BitmapWork pass = [](long long number, Bitmap& source, const Bitmap*, Worker&) {
            for (int x = 0; x < source.Width(); ++x) tarnhost::Pixels(source)[x].a = WORD(number);
            FrameOutcome done;
            done.pixels = std::uint64_t(source.Width());
            return done;
        };
        const RunTotals totals = RunPipeline(frames, {&input}, sink, {shape.jobs, &progress},
                                             KeyedFrameWork({&input}, sink, none, pass));
        if (shape.readsAhead) {
            // Read in order, and the reading ends at the frame that cannot be had.
            EXPECT_EQ(held.reads, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
            EXPECT_EQ(totals.done, 4u);
            EXPECT_EQ(totals.unfinishedFrames, std::vector<long long>{15});
        } else {
            EXPECT_EQ(held.reads.size(), 6u);
            EXPECT_EQ(totals.done, 5u);
            EXPECT_TRUE(totals.unfinishedFrames.empty());
        }
        EXPECT_EQ(totals.failedFrames, std::vector<long long>{14});
        EXPECT_EQ(progress.messages, std::vector<std::string>{"tarnwick: frame 14: held 4: gone"});
        for (const auto& [number, pixel] : sink.seen) {
            EXPECT_EQ(pixel.r, 1000 + (number - 10)) << "frame " << number << " is the source's own";
            EXPECT_EQ(pixel.a, number) << "keyed by the pass as frame " << number;
        }
        EXPECT_EQ(sink.seen.size(), totals.done);
    }
}

// A feed with no end (playback looping over five frames): the frames come to the sink in the
// order handed out, each read as its index; those the sink no longer wants are dropped before
// their work and it hears of them in their place; and the run ends when stopped, even while the
// feed waits for its next frame.
TEST(Pipeline, AnEndlessFeedRunsUntilStoppedAndASinkMayDropFrames) {
    class Looping : public FrameFeed {
    public:
        explicit Looping(const std::vector<FrameFiles>& frames) : frames_(frames) {}
        std::optional<FedFrame> Next() override {
            std::unique_lock<std::mutex> lock(m);
            // After 40 frames it waits, as a feed waits for a play head, until the run stops.
            cv.wait(lock, [&] { return handed < 40 || stop; });
            if (stop) return std::nullopt;
            const std::size_t index = handed++ % frames_.size();
            return FedFrame{&frames_[index], index};
        }
        std::size_t Count() const override { return 0; }
        void Stop() {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
            cv.notify_all();
        }
        std::mutex m;
        std::condition_variable cv;
        std::size_t handed = 0;
        bool stop = false;

    private:
        const std::vector<FrameFiles>& frames_;
    };
    class Showing : public FrameSink {
    public:
        Showing(Looping& feed, std::atomic<bool>& stop) : feed_(feed), stop_(stop) {}
        bool Wanted(const PipelineFrame& frame) override { return frame.seq % 3 != 0; }
        FrameOutcome Take(PipelineFrame& frame, Bitmap&, const ImageOrigin&, Worker&) override { return frame.outcome; }
        FrameOutcome Put(PipelineFrame& frame) override {
            seen.push_back(frame.seq);
            putSeqs.push_back(frame.seq);
            if (frame.index != frame.seq % 5 || frame.files->frame != 100 + static_cast<long long>(frame.index))
                ++misplaced;
            // Stopped once the feed has handed out all it will without waiting.
            if (seen.size() == 20) {
                stop_ = true;
                feed_.Stop();
            }
            return frame.outcome;
        }
        void Missed(const PipelineFrame& frame) override {
            seen.push_back(frame.seq);
            if (frame.dropped) droppedSeqs.push_back(frame.seq);
        }
        std::vector<std::size_t> seen;  // every frame that came, put or missed
        std::vector<std::size_t> putSeqs, droppedSeqs;
        int misplaced = 0;

    private:
        Looping& feed_;
        std::atomic<bool>& stop_;
    };
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const auto frames = Frames(5);
        Looping feed(frames);
        std::atomic<bool> stop{false};
        Showing sink(feed, stop);
        TestSource source(shape.readsAhead, 1000);
        RecordedProgress progress;
        PipelineSettings settings{shape.jobs, &progress};
        settings.stop = &stop;
        const RunTotals totals = RunPipeline(feed, {&source}, sink, settings, Work(sink));
        ASSERT_FALSE(sink.seen.empty());
        for (std::size_t k = 0; k < sink.seen.size(); ++k) ASSERT_EQ(sink.seen[k], k) << "in the order handed out";
        EXPECT_EQ(sink.misplaced, 0) << "each frame read as its index in the sources";
        EXPECT_EQ(totals.reached, sink.seen.size());
        EXPECT_EQ(sink.droppedSeqs.size(), totals.dropped);
        // Before the stop (frames 0 to 19), every third frame was given up and the others shown.
        std::vector<std::size_t> shown, dropped;
        for (std::size_t seq = 0; seq < 20; ++seq) (seq % 3 ? shown : dropped).push_back(seq);
        ASSERT_GE(sink.putSeqs.size(), shown.size());
        EXPECT_EQ(std::vector<std::size_t>(sink.putSeqs.begin(), sink.putSeqs.begin() + shown.size()), shown);
        ASSERT_GE(sink.droppedSeqs.size(), dropped.size());
        EXPECT_EQ(std::vector<std::size_t>(sink.droppedSeqs.begin(), sink.droppedSeqs.begin() + dropped.size()), dropped);
        EXPECT_EQ(totals.done + totals.dropped + totals.interrupted, totals.reached);
        EXPECT_EQ(totals.failed, 0u);
        EXPECT_LE(feed.handed, 40u);
    }
}

}  // namespace
}  // namespace tarnwick_engine
