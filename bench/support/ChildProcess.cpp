/*
 * Runs commands in forked children and takes CPU time and peak memory from wait4, which reports on
 * the child just reaped, so successive runs don't mix. Scratch folders sit in a static map whose
 * destruction at normal exit deletes them.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>

namespace tarnwick_bench {
namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path dir;
    explicit Scratch(const std::string& stem)
        : dir(fs::temp_directory_path() / (stem + "-" + std::to_string(getpid()))) {
        fs::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

double SecondsOf(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

}  // namespace

const fs::path& ScratchFolder(const std::string& stem) {
    static std::map<std::string, Scratch> folders;
    // Builds the Scratch in place, and only for a new stem; the destructor of a temporary would
    // delete the folder.
    return folders.try_emplace(stem, stem).first->second.dir;
}

Ran RunToEnd(std::vector<std::string> args, bool showErrors) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The copies dup2 makes lack close-on-exec, so they outlive execvp while devNull itself
        // closes.
        dup2(devNull, 0);
        dup2(devNull, 1);
        if (!showErrors) dup2(devNull, 2);
        execvp(argv[0], argv.data());
        // Unlike exit, this skips static destructors, which would delete the parent's scratch
        // folders.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Ran r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    r.cpuSeconds = SecondsOf(usage.ru_utime) + SecondsOf(usage.ru_stime);
    r.peakKiB = usage.ru_maxrss;
    if (devNull >= 0) close(devNull);
    return r;
}

}  // namespace tarnwick_bench
