// Outputs under kills and reruns: a killed run leaves only whole files, temporary files left by
// earlier runs are removed when nobody can be writing them, an overwrite keeps the replaced
// file's mode and owner and never replaces a read-only file, the bytes written do not depend on
// the jobs or tasks that wrote them, and on a terminal the progress line shows time and rate
// and makes way for the last message.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <thread>

#include "CliSupport.h"
#include "LimitedRun.h"

namespace tarnwick_cli_test {
namespace {

Image Noise(int w, int h, std::uint32_t seed) {
    Image im = Image::Make(w, h, 3, Sample::U16);
    for (auto& v : im.v) v = (seed = seed * 1664525u + 1013904223u) >> 16;
    return im;
}

Image Plate(int f, int w = 16, int h = 4) {
    Image im = Image::Make(w, h, 3, Sample::U8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool subject = (x + y) % 7 < f % 7;
            im.At(x, y, 0) = subject ? 200 : 0;
            im.At(x, y, 1) = subject ? 30 + x : 0;
            im.At(x, y, 2) = subject ? 20 : 255;
        }
    return im;
}

std::string Name(const char* stem, int f, const char* ext) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%04d.%s", stem, f, ext);
    return buf;
}

// Which temporary files outputs go through: unnamed ones, or the named ones of file systems
// without them (the network file systems of a farm).
class TemporaryFiles {
public:
    explicit TemporaryFiles(bool named) {
        if (const char* old = std::getenv(kVariable)) saved_ = old;
        named ? setenv(kVariable, "named", 1) : unsetenv(kVariable);
    }
    ~TemporaryFiles() { saved_ ? setenv(kVariable, saved_->c_str(), 1) : unsetenv(kVariable); }

private:
    static constexpr const char* kVariable = "TARNWICK_TEMPORARY_FILES";
    std::optional<std::string> saved_;
};

// A process id that no process has: a child that has ended and been collected.
pid_t DeadPid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

void Age(const fs::path& path, int seconds) {
    const timespec then{time(nullptr) - seconds, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Whether the process runs (it has not ended; an ended child stays a zombie until collected).
bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    for (int i = 0; i < 3 && stat >> field; ++i) {
    }
    return stat && field != "Z";
}

class Kills : public ScratchTest, public ::testing::WithParamInterface<bool> {};

// SIGKILL while frames are being written, three at once: every output there is whole and what a
// run to the end writes. Unnamed temporary files leave nothing; named ones may stay, and the
// resubmitted run removes them before its first frame and writes only what is missing.
TEST_P(Kills, AKilledRunLeavesOnlyWholeOutputsAndItsRerunCleansUp) {
    const bool named = GetParam();
    const int frames = 24;
    fs::create_directory(Path("reference"));
    for (int f = 1; f <= frames; ++f) WriteImage(Path(Name("plate", f, "tif")), Noise(900, 600, f));
    const std::vector<std::string> args{"key", "plate.####.tif", "--frames", "1-24", "-o", "key.####.tif",
                                        "-j", "3", "--compression", "none", "-q"};
    TemporaryFiles temporaries(named);
    RunningTarnwick run = StartTarnwick(args, Dir());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(Path(Name("key", 4, "tif"))) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    ASSERT_EQ(kill(run.pid, SIGKILL), 0);
    EXPECT_EQ(run.Wait().exitCode, 128 + SIGKILL);

    std::vector<std::string> leftovers;
    std::map<std::string, fs::file_time_type> finished;
    for (const auto& name : Files()) {
        if (name.rfind("plate.", 0) == 0 || name == "reference") continue;
        if (name.rfind("key.", 0) == 0) {
            const Image im = ReadImage(Path(name));
            EXPECT_EQ(im.width, 900) << name;
            EXPECT_EQ(im.height, 600) << name;
            finished[name] = fs::last_write_time(Path(name));
            continue;
        }
        ASSERT_TRUE(named) << "left behind: " << name;
        EXPECT_NE(name.find(".tarnwick."), std::string::npos) << name;
        leftovers.push_back(name);
    }
    EXPECT_LT(finished.size(), std::size_t(frames));

    std::vector<std::string> again = args;
    again.push_back("--skip-existing");
    const RunResult r = RunTarnwick(again, Dir());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (!leftovers.empty()) {
        EXPECT_NE(r.err.find("note: removed "), std::string::npos) << r.err;
    }
    std::vector<std::string> reference = args;
    reference[5] = "reference/key.####.tif";
    reference[7] = "1";
    ASSERT_EQ(RunTarnwick(reference, Dir()).exitCode, 0);
    std::size_t keys = 0;
    for (const auto& name : Files()) {
        if (name.rfind("plate.", 0) == 0 || name == "reference") continue;
        ASSERT_EQ(name.rfind("key.", 0), 0u) << "left behind: " << name;
        ++keys;
        EXPECT_EQ(ReadBytes(Path(name)), ReadBytes(Path("reference") / name)) << name;
        if (finished.count(name)) {
            EXPECT_EQ(fs::last_write_time(Path(name)), finished[name]) << name << " written twice";
        }
    }
    EXPECT_EQ(keys, std::size_t(frames));
}

INSTANTIATE_TEST_SUITE_P(TemporaryFiles, Kills, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "named" : "unnamed"; });

using SecondSignal = ScratchTest;

// Named temporary files exist while a frame is written; a second signal ends the process at
// once and takes them with it.
TEST_F(SecondSignal, RemovesTheNamedTemporaryFilesInFlight) {
    WriteImage(Path("big.tif"), Noise(2400, 1600, 3));
    TemporaryFiles temporaries(true);
    RunningTarnwick run = StartTarnwick({"key", "big.tif", "-o", "o.png", "--matte", "m.png", "--compression", "9"},
                                        Dir());
    bool writing = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        for (const auto& name : Files()) writing |= name.find(".part") != std::string::npos;
        if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(writing) << "the outputs were never written";
    // Signals sent close together may arrive as one: send them until the process has ended.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Running(run.pid) && std::chrono::steady_clock::now() < stop) {
        kill(run.pid, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    const RunResult r = run.Wait();
    for (const auto& name : Files()) EXPECT_EQ(name.find(".part"), std::string::npos) << "left behind: " << name;
    if (r.err.find("interrupted again") == std::string::npos)
        GTEST_SKIP() << "the frame was written before a second signal arrived";
    EXPECT_EQ(r.exitCode, 143) << r.err;
    EXPECT_NE(r.err.find("tarnwick: interrupted again; stopping at once"), std::string::npos) << r.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"big.tif"});
}

using Leftovers = ScratchTest;

// Temporary files of earlier runs: only those of this run's own outputs, matching their pattern
// exactly, and that nobody can still be writing, are removed, once the run's checks have passed.
TEST_F(Leftovers, OnlyAbandonedTemporaryFilesOfTheRunsOwnOutputsGo) {
    for (int f = 1; f <= 3; ++f) WriteImage(Path(Name("plate", f, "png")), Plate(f));
    const std::string dead = std::to_string(DeadPid()), alive = std::to_string(getpid());
    struct Leftover {
        std::string name;
        int age;      // seconds since it last changed
        bool removed;
    };
    const std::vector<Leftover> files{
        {".key.0001.png.tarnwick-" + dead + "-0.tmp", 3600, true},       // an earlier version's, abandoned
        {".key.0002.png.tarnwick-" + alive + "-0.tmp", 3600, false},     // its process runs
        {".key.0003.png.tarnwick-" + dead + "-1.tmp", 10, false},        // changed just now (another machine?)
        {".other.png.tarnwick-" + dead + "-0.tmp", 3600, false},         // not an output of this run
        {".key.0001.png.tarnwick-" + dead + "-0.tmp.bak", 3600, false},  // not the pattern
        {".key.0001.png.tarnwick-12a-0.tmp", 3600, false},
        {"key.0001.png.tarnwick-" + dead + "-0.tmp", 3600, false},
        {".key.0001.png.tarnwick.0123456789ab.part", 10, true},          // this version's, unlocked
        {".key.0002.png.tarnwick.0123456789ac.part", 10, false},         // locked by its writer
        {".key.0002.png.tarnwick.0123456789AC.part", 10, false},         // not the pattern
        {".key.0003.png.tarnwick.0123456789a.part", 10, false},
    };
    for (const auto& l : files) {
        WriteBytes(Path(l.name), "part of a frame");
        Age(Path(l.name), l.age);
    }
    fs::create_symlink("plate.0001.png", Path(".key.0003.png.tarnwick.0123456789ad.part"));
    const int held = open(Path(".key.0002.png.tarnwick.0123456789ac.part").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);

    // A run refused by its checks touches nothing.
    RunResult r = RunTarnwick({"key", "plate.####.png", "--frames", "1-4", "-o", "key.####.png"}, Dir());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const auto& l : files) EXPECT_TRUE(fs::exists(Path(l.name))) << l.name;

    r = RunTarnwick({"key", "plate.####.png", "--frames", "1-3", "-o", "key.####.png", "-q"}, Dir());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("note: removed 2 temporary files an earlier run left when it was stopped"), std::string::npos)
        << r.err;
    for (const auto& l : files) EXPECT_EQ(fs::exists(Path(l.name)), !l.removed) << l.name;
    EXPECT_TRUE(fs::is_symlink(Path(".key.0003.png.tarnwick.0123456789ad.part")));
    close(held);
}

struct Replaced {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool privileged;  // runs with root's power over file modes, when the test is root
    bool replaced;
};

void PrintTo(const Replaced& c, std::ostream* os) { *os << c.name; }

class Overwrites : public ScratchTest, public ::testing::WithParamInterface<std::tuple<Replaced, bool>> {};

// --overwrite keeps the replaced file's mode, owner and group; a read-only file (no write
// permission for anyone, or none for this process) is never replaced and the run stops before
// any frame.
TEST_P(Overwrites, KeepTheModeAndOwnerAndLeaveReadOnlyFilesAlone) {
    const auto& [c, named] = GetParam();
    const bool root = geteuid() == 0;
    if ((c.owner != geteuid() || c.group != getegid()) && !root) GTEST_SKIP() << "giving files away needs root";
    WriteImage(Path("in.png"), Plate(3));
    WriteBytes(Path("out.png"), "earlier");
    WriteBytes(Path("matte.png"), "earlier");
    for (const char* f : {"out.png", "matte.png"}) {
        ASSERT_EQ(chown(Path(f).c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(Path(f).c_str(), c.mode), 0);
    }
    TemporaryFiles temporaries(named);
    const std::vector<std::string> args{"key", "in.png", "-o", "out.png", "--matte", "matte.png", "--overwrite", "-q"};
    const RunResult r = c.privileged ? RunTarnwick(args, Dir()) : RunLimited(args, Dir(), Unprivileged());
    for (const char* f : {"out.png", "matte.png"}) {
        SCOPED_TRACE(f);
        struct stat st {};
        ASSERT_EQ(stat(Path(f).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(ReadBytes(Path(f)) != "earlier", c.replaced);
    }
    if (c.replaced) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadImage(Path("out.png")).channels, 4);
    } else {
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("out.png: is read-only, so tarnwick does not replace it"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.png", "matte.png", "out.png"}));
}

const uid_t kMe = geteuid();
const gid_t kMyGroup = getegid();

INSTANTIATE_TEST_SUITE_P(
    Modes, Overwrites,
    ::testing::Combine(
        ::testing::Values(Replaced{"private", 0600, kMe, kMyGroup, true, true},
                          Replaced{"group_writable", 0664, kMe, kMyGroup, true, true},
                          Replaced{"someone_elses", 0646, 1234, 5678, true, true},
                          Replaced{"read_only_to_all", 0444, kMe, kMyGroup, true, false},
                          Replaced{"read_only_to_us", 0604, 1234, 5678, false, false}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_named" : "_unnamed");
    });

class SameBytes : public ScratchTest, public ::testing::WithParamInterface<const char*> {};

// The same frames written by one process with one job and, a second later, by three tasks of
// two jobs each are the same bytes, in every format.
TEST_P(SameBytes, WhateverTheJobsAndTasks) {
    const std::string ext = GetParam();
    for (int f = 1; f <= 8; ++f) WriteImage(Path(Name("plate", f, "png")), Plate(f, 300, 200));
    fs::create_directory(Path("one"));
    fs::create_directory(Path("farm"));
    // A format without alpha is written as the preview: the keyed image's alpha would be lost.
    const bool alpha = ext != "jpg";
    const std::string mainExt = alpha ? ext : "png", previewExt = alpha ? "png" : ext;
    const std::string out = "key.####." + mainExt;
    const std::vector<std::string> common{"key", "plate.####.png", "--frames", "1-8", "--key", "0,0,255", "-q",
                                          "--preview", "check.####." + previewExt};
    auto with = [&](const std::string& folder, std::vector<std::string> extra) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"-o", folder + "/" + out});
        args[8] = folder + "/check.####." + previewExt;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    ASSERT_EQ(RunTarnwick(with("one", {"-j", "1"}), Dir()).exitCode, 0);
    // A second apart, so that a writer stamping the time of writing shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    std::vector<RunningTarnwick> tasks;
    for (int k = 1; k <= 3; ++k)
        tasks.push_back(StartTarnwick(with("farm", {"-j", "2", "--chunk", "3", "--task", std::to_string(k)}), Dir()));
    for (auto& t : tasks) ASSERT_EQ(t.Wait().exitCode, 0);
    for (int f = 1; f <= 8; ++f)
        for (const std::string& name : {Name("key", f, mainExt.c_str()), Name("check", f, previewExt.c_str())}) {
            ASSERT_TRUE(fs::exists(Path("one") / name)) << name;
            EXPECT_EQ(ReadBytes(Path("farm") / name), ReadBytes(Path("one") / name)) << name;
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, SameBytes, ::testing::Values("png", "tif", "exr", "jpg"));

using Terminal = ScratchTest;

// On a terminal the progress line gives the time, the rate and the time left; the second
// Ctrl-C's message clears it first instead of landing on it.
TEST_F(Terminal, ProgressShowsRateAndETAAndTheLastMessageClearsIt) {
    for (int f = 1; f <= 40; ++f) WriteImage(Path(Name("plate", f, "tif")), Noise(1500, 1000, f));
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) GTEST_SKIP() << "no pseudo-terminal can be opened here (is /dev/pts mounted?): " << std::strerror(errno);
    if (pid == 0) {
        if (chdir(Dir().c_str()) != 0) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(TARNWICK_CLI_PATH, TARNWICK_CLI_PATH, "key", "plate.####.tif", "--frames", "1-40", "-o", "key.####.tif",
              "-j", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    auto readSome = [&] {
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) seen.append(buf, std::size_t(n));
        return n > 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen.find("ETA ") == std::string::npos && std::chrono::steady_clock::now() < deadline && readSome()) {
    }
    ASSERT_NE(seen.find("ETA "), std::string::npos) << seen;
    EXPECT_NE(seen.find(" fps"), std::string::npos) << seen;
    EXPECT_NE(seen.find("/40 frames  0:0"), std::string::npos) << seen;
    // Signals sent close together may arrive as one: send them until the process has ended.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Running(pid) && std::chrono::steady_clock::now() < stop) {
        kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    while (readSome()) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    const std::string message = "tarnwick: interrupted again; stopping at once";
    const auto at = seen.find(message);
    if (at == std::string::npos && seen.find("interrupted; finished frames were kept") != std::string::npos)
        GTEST_SKIP() << "the run ended before the second Ctrl-C";
    ASSERT_NE(at, std::string::npos) << seen;
    // It starts a line of its own: on the cleared bar, or after the line the run had ended with
    // when the second Ctrl-C came as it was exiting.
    const std::string clear = "\r\033[K";
    ASSERT_GE(at, clear.size());
    const bool ownLine = seen.substr(at - clear.size(), clear.size()) == clear || seen[at - 1] == '\n';
    EXPECT_TRUE(ownLine) << seen.substr(at > 80 ? at - 80 : 0);
}

}  // namespace
}  // namespace tarnwick_cli_test
