// A sequence cut into farm tasks: each task runs its own chunk of --frames from the same
// command line, tasks share one --log line by line, farm-plan sizes the job array, and the exit
// status and the lists at the end tell a scheduler what to run again.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "CliSupport.h"

namespace tarnwick_cli_test {
namespace {

// Frame f has a reddish subject in its first f % w columns over pure blue, the colour that runs
// here pass as --key 0,0,255. At width 16, frame 3 has three subject columns; frame 16 has none,
// as 16 % 16 is 0.
Image Plate(int f, int w = 16, int h = 4) {
    Image im = Image::Make(w, h, 3, Sample::U8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool subject = x < f % w;
            im.At(x, y, 0) = subject ? 200 : 0;
            im.At(x, y, 1) = subject ? 30 : 0;
            im.At(x, y, 2) = subject ? 20 : 255;
        }
    return im;
}

std::string Name(const char* stem, int f, const char* ext = "png") {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%04d.%s", stem, f, ext);
    return buf;
}

// Environment variables set for the tools a test starts (they inherit the test's), put back
// when the test ends.
class ScopedEnvironment {
public:
    // Both task variables are cleared first, so a test run that was itself started by Slurm or GNU
    // parallel doesn't hand its own task number to the tools. Then the case's values are set. The
    // environment belongs to the whole process, so the object must be made before a tool starts
    // and outlive that start.
    explicit ScopedEnvironment(const std::vector<std::pair<const char*, const char*>>& values) {
        for (const char* name : {"SLURM_ARRAY_TASK_ID", "PARALLEL_SEQ"}) Set(name, nullptr);
        for (const auto& [name, value] : values) Set(name, value);
    }
    ~ScopedEnvironment() {
        // An empty optional marks a variable that was not set before: it is removed again, not set
        // to an empty string.
        for (const auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    void Set(const char* name, const char* value) {
        // The old value is saved on the first change alone. SLURM_ARRAY_TASK_ID may be cleared and
        // then set to 2, and saving again at the second call would record the cleared state as the
        // original.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // Copied into a string before setenv runs, as the pointer from getenv may not stay
            // valid after it.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// The log's lines, each parsed.
std::vector<nlohmann::ordered_json> LogLines(const fs::path& log) {
    // ordered_json keeps the keys as written, which the key order check in the Log test relies on;
    // plain json would sort them.
    std::vector<nlohmann::ordered_json> lines;
    std::istringstream in(ReadBytes(log));
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << "not one JSON value: " << line;
        if (nlohmann::json::accept(line)) lines.push_back(nlohmann::ordered_json::parse(line));
    }
    return lines;
}

// One task and the frames it must write. As written is a set, the order of the work isn't checked:
// order_given expects 5 and 1 in either order.
struct TaskCase {
    const char* name;
    std::string frames;
    std::vector<std::string> taskArgs;  // --chunk and --task
    std::vector<std::pair<const char*, const char*>> environment;
    std::set<int> written;
};

// GoogleTest finds this by argument type and describes a failing case with it, instead of dumping
// the struct's bytes.
void PrintTo(const TaskCase& c, std::ostream* os) { *os << c.name; }

class Tasks : public ScratchTest, public ::testing::WithParamInterface<TaskCase> {};

// Tasks count from 1 and cut --frames in the order given.
TEST_P(Tasks, EachTaskRunsItsOwnChunk) {
    const TaskCase& c = GetParam();
    // Plates exist for all 20 frames whatever the case asks for, so a frame run from outside the
    // chunk would be written and noticed, rather than fail on a missing input.
    for (int f = 1; f <= 20; ++f) WriteImage(Path(Name("plate", f)), Plate(f));
    ScopedEnvironment env(c.environment);
    std::vector<std::string> args{"key", "plate.####.png", "--frames", c.frames, "-o", "key.####.png", "-q",
                                  "--key", "0,0,255", "--threshold", "4"};
    args.insert(args.end(), c.taskArgs.begin(), c.taskArgs.end());
    const RunResult r = RunTarnwick(args, Dir());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<int> written;
    for (int f = 1; f <= 20; ++f)
        if (fs::exists(Path(Name("key", f)))) written.insert(f);
    EXPECT_EQ(written, c.written);
}

// Frames are listed first and then cut: 1-20x2 is 1, 3, 5, 7, 9, 11 and so on, so task 2 in chunks
// of 3 is 7, 9, 11. 1-10 in chunks of 4 leaves 9 and 10 for task 3. With both variables set, auto
// accepts them when they name the same task.
INSTANTIATE_TEST_SUITE_P(
    Chunks, Tasks,
    ::testing::Values(
        TaskCase{"first", "1-10", {"--chunk", "4", "--task", "1"}, {}, {1, 2, 3, 4}},
        TaskCase{"last_is_short", "1-10", {"--chunk", "4", "--task", "3"}, {}, {9, 10}},
        TaskCase{"stepped", "1-20x2", {"--chunk", "3", "--task", "2"}, {}, {7, 9, 11}},
        TaskCase{"order_given", "5,1,3,2", {"--chunk", "2", "--task", "1"}, {}, {5, 1}},
        TaskCase{"one_frame_a_task", "3-6", {"--chunk", "1", "--task", "4"}, {}, {6}},
        TaskCase{"slurm", "1-10", {"--chunk", "4", "--task", "auto"}, {{"SLURM_ARRAY_TASK_ID", "2"}}, {5, 6, 7, 8}},
        TaskCase{"parallel", "1-10", {"--chunk", "4", "--task", "auto"}, {{"PARALLEL_SEQ", "3"}}, {9, 10}},
        TaskCase{"both_agree", "1-10", {"--chunk", "5", "--task", "auto"},
                 {{"SLURM_ARRAY_TASK_ID", "2"}, {"PARALLEL_SEQ", "2"}}, {6, 7, 8, 9, 10}}));

struct TaskRefusal {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<const char*, const char*>> environment;
    const char* message;
};

void PrintTo(const TaskRefusal& c, std::ostream* os) { *os << c.name; }

class TaskRefusals : public ScratchTest, public ::testing::WithParamInterface<TaskRefusal> {};

// Refused before any file is touched: no output, no log.
TEST_P(TaskRefusals, SayWhatIsWrongAndTouchNothing) {
    const TaskRefusal& c = GetParam();
    for (int f = 1; f <= 10; ++f) WriteImage(Path(Name("plate", f)), Plate(f));
    const auto before = Files();
    ScopedEnvironment env(c.environment);
    std::vector<std::string> args = c.args;
    // Each case also asks for a log, so a log opened before the checks would show up as a new file
    // when the listing is compared at the end.
    args.insert(args.end(), {"--log", "run.log"});
    const RunResult r = RunTarnwick(args, Dir());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Files(), before);
}

std::vector<std::string> Seq(std::vector<std::string> extra) {
    // A complete ten-frame command to which a case adds its options. The no_frames case spells out
    // its own, as this one has --frames in it.
    std::vector<std::string> args{"key", "plate.####.png", "--frames", "1-10", "-o", "key.####.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// 1-10 in chunks of 4 makes 3 tasks, rounding 10 / 4 up, so task 4 is the first past the end. A
// task number from the environment is held to the same limit: PARALLEL_SEQ 9 is reported as --task
// 9.
INSTANTIATE_TEST_SUITE_P(
    Tasks, TaskRefusals,
    ::testing::Values(
        TaskRefusal{"past_the_end", Seq({"--chunk", "4", "--task", "4"}), {},
                    "--task 4: past the end: --frames 1-10 in chunks of 4 makes 3 tasks (1 to 3)"},
        TaskRefusal{"task_zero", Seq({"--chunk", "4", "--task", "0"}), {}, "--task 0: tasks count from 1"},
        TaskRefusal{"chunk_zero", Seq({"--chunk", "0", "--task", "1"}), {}, "--chunk"},
        TaskRefusal{"chunk_alone", Seq({"--chunk", "4"}), {}, "--chunk needs --task K (or --task auto)"},
        TaskRefusal{"task_alone", Seq({"--task", "2"}), {}, "--task needs --chunk N"},
        TaskRefusal{"no_frames", {"key", "plate.0001.png", "-o", "k.png", "--chunk", "4", "--task", "1"}, {},
                    "give --frames"},
        TaskRefusal{"auto_unset", Seq({"--chunk", "4", "--task", "auto"}), {},
                    "--task auto: neither SLURM_ARRAY_TASK_ID (a Slurm job array) nor PARALLEL_SEQ (GNU parallel) is set"},
        TaskRefusal{"auto_disagree", Seq({"--chunk", "4", "--task", "auto"}),
                    {{"SLURM_ARRAY_TASK_ID", "1"}, {"PARALLEL_SEQ", "3"}},
                    "both SLURM_ARRAY_TASK_ID (1) and PARALLEL_SEQ (3) are set; give the task as --task K"},
        TaskRefusal{"auto_zero_based_array", Seq({"--chunk", "4", "--task", "auto"}), {{"SLURM_ARRAY_TASK_ID", "0"}},
                    "SLURM_ARRAY_TASK_ID is \"0\": tasks count from 1 (submit the job array as --array=1-N)"},
        TaskRefusal{"auto_past_the_end", Seq({"--chunk", "4", "--task", "auto"}), {{"PARALLEL_SEQ", "9"}},
                    "--task 9: past the end"}));

using OwnFrames = ScratchTest;

// A task's checks before its first frame are about its own chunk: a frame missing in another
// chunk, another chunk's finished output and its temporary files are none of its business (a
// job array's tasks run side by side over one sequence).
TEST_F(OwnFrames, ATaskLooksOnlyAtItsOwnFrames) {
    // In chunks of 8, frame 5 is in task 1 and frame 20 in task 3, so both have a missing input.
    // Task 2, frames 9 to 16, has all of its own.
    for (int f = 1; f <= 24; ++f)
        if (f != 5 && f != 20) WriteImage(Path(Name("plate", f)), Plate(f));
    WriteBytes(Path(Name("key", 1)), "another task's frame");
    const std::string part = ".tarnwick.0123456789ab.part";
    for (int f : {3, 10, 18}) WriteBytes(Path("." + Name("key", f) + part), "part of a frame");
    const struct {
        int task;
        int exitCode;
        const char* says;
        std::set<int> leftovers;  // frames whose temporary file is there after the task
    } cases[] = {
        {1, 1, "frame 5: plate.0005.png: no such file", {3, 10, 18}},
        {3, 1, "frame 20: plate.0020.png: no such file", {3, 10, 18}},
        {2, 0, "", {3, 18}},
    };
    // The cases share one folder and run in this order. Tasks 1 and 3 stop at their missing input
    // and remove nothing, so all three temporary files are still there when task 2 runs; it clears
    // that of its own frame 10 and leaves 3 and 18.
    for (const auto& c : cases) {
        SCOPED_TRACE("task " + std::to_string(c.task));
        const RunResult r = RunTarnwick({"key", "plate.####.png", "--frames", "1-24", "--chunk", "8", "--task",
                                         std::to_string(c.task), "-o", "key.####.png", "-q", "--key", "0,0,255"},
                                        Dir());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode != 0) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            // One line of error means the task named its own missing frame and not the other one.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        } else {
            EXPECT_EQ(r.err.find("no such file"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("already exists"), std::string::npos) << r.err;
        }
        for (int f : {3, 10, 18})
            EXPECT_EQ(fs::exists(Path("." + Name("key", f) + part)), c.leftovers.count(f) == 1) << "frame " << f;
    }
    std::set<int> written;
    for (int f = 1; f <= 24; ++f)
        if (fs::exists(Path(Name("key", f)))) written.insert(f);
    // Frame 1 is the file put there by the test; 9 to 16 are task 2's. Tasks 1 and 3 wrote
    // nothing, even for frames whose input exists.
    EXPECT_EQ(written, (std::set<int>{1, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(ReadBytes(Path(Name("key", 1))), "another task's frame");
}

using FarmPlan = ScratchTest;

// The array size, and each task's frames: together they are the range, each frame once.
TEST_F(FarmPlan, SizesTheArrayAndNamesEachTasksFrames) {
    struct Case {
        std::string frames, chunk, count;
    };
    EXPECT_EQ(RunTarnwick({"farm-plan", "--frames", "1-240", "--chunk", "10"}).out, "24\n");
    // The counts round up: 1-100x3 is 34 frames (1, 4, up to 100), and 34 / 7 makes four full
    // chunks and one of 6. A range shorter than the chunk is one task.
    for (const Case& c : {Case{"1-25", "10", "3"}, Case{"1-100x3", "7", "5"}, Case{"5", "10", "1"}}) {
        SCOPED_TRACE(c.frames + " in chunks of " + c.chunk);
        const RunResult r = RunTarnwick({"farm-plan", "--frames", c.frames, "--chunk", c.chunk});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.count + "\n");
        std::string all;
        int sum = 0;
        for (int k = 1; k <= std::stoi(c.count); ++k) {
            const RunResult t = RunTarnwick({"farm-plan", "--frames", c.frames, "--chunk", c.chunk, "--task",
                                             std::to_string(k)});
            ASSERT_EQ(t.exitCode, 0) << t.err;
            const std::string list = t.out.substr(0, t.out.size() - 1);
            all += (all.empty() ? "" : ",") + list;
            // In chunks of 1 the number of tasks is the number of frames, so this counts the
            // frames in the list.
            sum += std::stoi(RunTarnwick({"farm-plan", "--frames", list, "--chunk", "1"}).out);
        }
        // The tasks' lists, joined, name the frames of the range, each once, and no other.
        EXPECT_EQ(std::to_string(sum) + "\n", RunTarnwick({"farm-plan", "--frames", c.frames, "--chunk", "1"}).out);
        // A chunk of 1000000 puts the whole range in task 1, so farm-plan prints it as one list in
        // its own notation. The joined tasks and the original range can then be compared as text.
        const RunResult same = RunTarnwick({"farm-plan", "--frames", c.frames, "--chunk", "1000000", "--task", "1"});
        const RunResult joined = RunTarnwick({"farm-plan", "--frames", all, "--chunk", "1000000", "--task", "1"});
        EXPECT_EQ(joined.out, same.out);
    }
    const RunResult past = RunTarnwick({"farm-plan", "--frames", "1-240", "--chunk", "10", "--task", "25"});
    EXPECT_EQ(past.exitCode, 2);
    EXPECT_NE(past.err.find("--task 25: past the end: --frames 1-240 in chunks of 10 makes 24 tasks"),
              std::string::npos)
        << past.err;
    const RunResult bad = RunTarnwick({"farm-plan", "--frames", "9-1", "--chunk", "10"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("tarnwick farm-plan: --frames"), std::string::npos) << bad.err;
}

using Log = ScratchTest;

// Six tasks at once append to one log: every line whole, every frame once, the failed frame with
// its error, each line naming its task.
TEST_F(Log, ConcurrentTasksShareOneLogLineByLine) {
    const int frames = 48, chunk = 8;
    for (int f = 1; f <= frames; ++f) WriteImage(Path(Name("plate", f)), Plate(f));
    // Frame 13 has a file, so it isn't a missing input that stops task 2 (frames 9 to 16) before
    // it starts; it fails as a frame of its own.
    WriteBytes(Path(Name("plate", 13)), "not an image");
    // All six are started before the first Wait, so they write to the log side by side. Each also
    // runs up to 3 frames at once.
    std::vector<RunningTarnwick> runs;
    for (int k = 1; k <= frames / chunk; ++k)
        runs.push_back(StartTarnwick({"key", "plate.####.png", "--frames", "1-48", "--chunk", std::to_string(chunk),
                                      "--task", std::to_string(k), "-o", "key.####.png", "--log", "farm.log", "-j",
                                      "3", "-q", "--key", "0,0,255", "--threshold", "4"},
                                     Dir()));
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const RunResult r = runs[k].Wait();
        // k counts from 0 here, so k == 1 is task 2, the one with the broken plate. The others
        // must not be affected by it.
        EXPECT_EQ(r.exitCode, k == 1 ? 1 : 0) << "task " << k + 1 << ": " << r.err;
    }
    const auto lines = LogLines(Path("farm.log"));
    // One line a frame. Together with the set below, which reports a repeat, this shows that no
    // frame is left out.
    ASSERT_EQ(lines.size(), std::size_t(frames));
    std::set<int> seen;
    for (const auto& l : lines) {
        std::vector<std::string> keys;
        for (const auto& [k, v] : l.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"frame", "input", "output", "status", "seconds", "error", "host",
                                                  "task"}));
        const int f = l["frame"];
        EXPECT_TRUE(seen.insert(f).second) << "frame " << f << " logged twice";
        // Integer division gives the task: frame 8 is 7 / 8 + 1 = 1, frame 9 is 8 / 8 + 1 = 2.
        EXPECT_EQ(l["task"], (f - 1) / chunk + 1);
        EXPECT_EQ(l["input"], Name("plate", f));
        EXPECT_EQ(l["output"], Name("key", f));
        EXPECT_GE(l["seconds"].get<double>(), 0.0);
        if (f == 13) {
            EXPECT_EQ(l["status"], "failed");
            EXPECT_NE(l["error"].get<std::string>().find(Name("plate", 13)), std::string::npos) << l;
        } else {
            EXPECT_EQ(l["status"], "done") << l;
            EXPECT_TRUE(l["error"].is_null());
        }
    }

    // The failed task again, with the input mended: the finished frames are skipped, logged so.
    WriteImage(Path(Name("plate", 13)), Plate(13));
    const RunResult again = RunTarnwick({"key", "plate.####.png", "--frames", "1-48", "--chunk", "8", "--task", "2",
                                         "-o", "key.####.png", "--log", "farm.log", "--skip-existing", "-q", "--key",
                                         "0,0,255", "--threshold", "4"},
                                        Dir());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const auto all = LogLines(Path("farm.log"));
    // The log is appended to, not started again: 48 lines from the first runs and 8 from this one.
    ASSERT_EQ(all.size(), std::size_t(frames + chunk));
    std::map<int, std::string> resubmitted;
    // The new lines begin at index 48. They are looked up by frame, so their order doesn't matter.
    for (std::size_t i = frames; i < all.size(); ++i) resubmitted[all[i]["frame"]] = all[i]["status"];
    for (int f = 9; f <= 16; ++f) EXPECT_EQ(resubmitted[f], f == 13 ? "done" : "skipped") << f;
}

TEST_F(Log, ALogThatCannotBeOpenedStopsTheRunBeforeAnyFrame) {
    WriteImage(Path("in.png"), Plate(3));
    const RunResult r = RunTarnwick({"key", "in.png", "-o", "o.png", "--log", "no/such/folder/run.log"}, Dir());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--log no/such/folder/run.log: cannot open it for appending"), std::string::npos) << r.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"in.png"});
}

using ExitStatus = ScratchTest;

// Failed frames: exit 1, the others written, and a list that pastes into --frames.
TEST_F(ExitStatus, FailedFramesAreListedForFrames) {
    for (int f = 1; f <= 12; ++f) WriteImage(Path(Name("plate", f)), Plate(f));
    // One lone frame and a run of three, so the list must show both forms: 2 and 5-7.
    for (int f : {2, 5, 6, 7}) WriteBytes(Path(Name("plate", f)), "broken");
    RunResult r = RunTarnwick({"key", "plate.####.png", "--frames", "1-12", "-o", "key.####.png", "-j", "3", "--key",
                               "0,0,255"},
                              Dir());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("4 frames failed: 2,5-7 (run them again with --frames 2,5-7)"), std::string::npos) << r.err;
    for (int f : {1, 3, 4, 8, 9, 10, 11, 12}) EXPECT_TRUE(fs::exists(Path(Name("key", f)))) << f;
    for (int f : {2, 5, 6, 7}) WriteImage(Path(Name("plate", f)), Plate(f));
    r = RunTarnwick({"key", "plate.####.png", "--frames", "2,5-7", "-o", "key.####.png", "-q", "--key", "0,0,255"},
                    Dir());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (int f = 1; f <= 12; ++f) EXPECT_TRUE(fs::exists(Path(Name("key", f)))) << f;
}

struct SignalCase {
    const char* name;
    int signal;
    int exitCode;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Signals : public ScratchTest, public ::testing::WithParamInterface<SignalCase> {};

// A scheduler's SIGTERM, a lost session's SIGHUP: the run stops as for Ctrl-C, exits 128 + the
// signal, and names exactly the frames it did not write.
TEST_P(Signals, StopTheRunAndNameTheFramesNotWritten) {
    const int frames = 30;
    for (int f = 1; f <= frames; ++f) WriteImage(Path(Name("plate", f, "tif")), Plate(f, 1200, 900));
    RunningTarnwick run = StartTarnwick({"key", "plate.####.tif", "--frames", "1-30", "-o", "key.####.tif", "-j", "1",
                                         "--compression", "none", "--log", "run.log"},
                                        Dir());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(Path(Name("key", 2, "tif"))) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(kill(run.pid, GetParam().signal), 0);
    const RunResult r = run.Wait();
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    const std::string mark = "not written: ";
    const auto at = r.err.find(mark);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string list = r.err.substr(at + mark.size(), r.err.find(' ', at + mark.size()) - at - mark.size());
    // The list is a --frames range naming exactly the frames without an output.
    const RunResult listed = RunTarnwick({"farm-plan", "--frames", list, "--chunk", "1000000", "--task", "1"});
    ASSERT_EQ(listed.exitCode, 0) << list << ": " << listed.err;
    std::vector<int> missing;
    for (int f = 1; f <= frames; ++f)
        if (!fs::exists(Path(Name("key", f, "tif")))) missing.push_back(f);
    std::string expected;
    for (int f : missing) expected += (expected.empty() ? "" : ",") + std::to_string(f);
    const RunResult want = RunTarnwick({"farm-plan", "--frames", expected, "--chunk", "1000000", "--task", "1"});
    EXPECT_EQ(listed.out, want.out);
    // The log has every frame that ran, and the one in flight as interrupted: done exactly when
    // its file is there.
    int done = 0, inFlight = 0;
    for (const auto& l : LogLines(Path("run.log"))) {
        done += l["status"] == "done";
        inFlight += l["status"] == "interrupted";
        EXPECT_EQ(l["status"] == "done", fs::exists(Path(Name("key", l["frame"].get<int>(), "tif")))) << l.dump();
    }
    EXPECT_EQ(done, frames - static_cast<int>(missing.size()));
    EXPECT_LE(inFlight, 1) << "one job";
}

// The exit codes are 128 plus the signal number: SIGTERM is 15, giving 143, and SIGHUP is 1,
// giving 129.
INSTANTIATE_TEST_SUITE_P(Farm, Signals,
                         ::testing::Values(SignalCase{"sigterm", SIGTERM, 143}, SignalCase{"sighup", SIGHUP, 129}));

}  // namespace
}  // namespace tarnwick_cli_test
