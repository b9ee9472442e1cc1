#include "LimitedRun.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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

// Root passes permission checks through the capabilities that override file modes; without
// them it is held to the modes like any other owner (every file the tests lock is the test's
// own). Dropping them, rather than becoming another user, keeps the build folder reachable
// wherever the checkout lives, a home folder only root may enter included. They are dropped
// from the bounding set as well, so the executed tool does not get them back.
bool DropFileModeOverrides() {
    const int caps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
    for (const int cap : caps)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (const int cap : caps) {
        const unsigned bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    return syscall(SYS_capset, &header, data) == 0;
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

RunLimits MemoryOf(rlim_t bytes) {
    RunLimits l;
    l.maxAddressBytes = bytes;
    return l;
}

bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

LimitedResult RunLimited(const std::vector<std::string>& args, const fs::path& cwd, const RunLimits& limits) {
    std::vector<std::string> all{TARNWICK_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Under AddressSanitizer an allocation too large for memory must answer null, as the tool
    // expects, rather than end the process (harmless without the sanitizer).
    ChildEnvironment env;
    const char* asan = getenv("ASAN_OPTIONS");
    env.Set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":allocator_may_return_null=1");
    char* const* envp = env.Entries();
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
        if (limits.maxFileBytes) {
            // A write past the limit then fails with an error, as on a full disk, instead of
            // killing the process.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit r{*limits.maxFileBytes, *limits.maxFileBytes};
            if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(127);
        }
        if (limits.maxAddressBytes) {
            const rlimit r{*limits.maxAddressBytes, *limits.maxAddressBytes};
            if (setrlimit(RLIMIT_AS, &r) != 0) _exit(127);
        }
        if (limits.unprivileged && geteuid() == 0 && !DropFileModeOverrides()) {
            // Without the right to drop capabilities, become user nobody instead.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(127);
        }
        execve(argv[0], argv.data(), envp);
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
