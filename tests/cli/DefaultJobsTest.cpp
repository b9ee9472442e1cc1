// Without -j a sequence runs as many frames at once as the process has processors to run them
// on: those a scheduler's cpuset or taskset leaves it, not every processor of the machine.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "CliSupport.h"

namespace tarnwick_cli_test {
namespace {

// The process's thread count now, or 0 once it has gone.
int Threads(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    int value = 0;
    while (status >> key)
        if (key == "Threads:" && status >> value) return value;
    return 0;
}

using DefaultJobs = ScratchTest;

TEST_F(DefaultJobs, FollowTheProcessorsTheProcessMayUse) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 2) GTEST_SKIP() << "this process may use one processor only: nothing to tell apart";
    int first = 0;
    while (!CPU_ISSET(first, &mine)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);

    Image plate = Image::Make(600, 400, 3, Sample::U16);
    std::uint32_t s = 3;
    for (auto& v : plate.v) v = (s = s * 1664525u + 1013904223u) >> 16;
    char name[32];
    for (int f = 1; f <= 24; ++f) {
        std::snprintf(name, sizeof name, "plate.%04d.png", f);
        WriteImage(Path(name), plate);
    }
    const std::vector<std::string> args{TARNWICK_CLI_PATH, "key", "plate.####.png", "-o", "key.####.tif", "-q"};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(Dir().c_str()) != 0 || sched_setaffinity(0, sizeof one, &one) != 0) _exit(127);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // With one processor the frames run one after another on the main thread: a second thread
    // at any moment of the run is a worker the processor count should not have allowed.
    int most = 0, status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        most = std::max(most, Threads(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(most, 1) << "threads seen in a run confined to one processor";
    EXPECT_TRUE(fs::exists(Path("key.0024.tif")));
}

}  // namespace
}  // namespace tarnwick_cli_test
