#include "LimitedRun.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace tarnwick_cli_test {
namespace {

// Everything readable from `fd` until its writer closes it.
std::string Drain(int fd) {
    std::string all;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            all.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return all;
        }
    }
}

}  // namespace

RunLimits Unprivileged() {
    RunLimits l;
    l.unprivileged = true;
    return l;
}

RunLimits DiskOf(rlim_t bytes) {
    RunLimits l;
    l.maxFileBytes = bytes;
    return l;
}

LimitedResult RunLimited(const std::vector<std::string>& args, const fs::path& cwd, const RunLimits& limits) {
    std::vector<std::string> all{TARNWICK_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int n = open("/dev/null", O_RDONLY);
        dup2(out[1], 1);
        dup2(err[1], 2);
        dup2(n, 0);
        close(out[0]);
        close(err[0]);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        // Under AddressSanitizer an allocation too large for memory must answer null, as the
        // tool expects, rather than end the process (harmless without the sanitizer).
        const char* asan = getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan != nullptr ? asan : "") + ":allocator_may_return_null=1";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        if (limits.maxFileBytes) {
            // A write past the limit then fails with an error, as on a full disk, instead of
            // killing the process.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit r{*limits.maxFileBytes, *limits.maxFileBytes};
            if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(127);
        }
        if (limits.unprivileged && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    LimitedResult r;
    std::thread errReader([&] { r.err = Drain(err[0]); });
    r.out = Drain(out[0]);
    errReader.join();
    close(out[0]);
    close(err[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peakKilobytes = usage.ru_maxrss;
    return r;
}

}  // namespace tarnwick_cli_test
