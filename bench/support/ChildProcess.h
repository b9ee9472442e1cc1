// For benchmarks that time whole processes: a scratch folder of their own, and a command run
// to its end with what the kernel counted for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick_bench {

// A folder under the system's temporary folder named after `stem` and this process, made on
// first use and removed, with everything in it, when the program ends.
const std::filesystem::path& ScratchFolder(const std::string& stem);

struct Ran {
    int status = -1;  // the exit status, 128 when the process was killed
    double seconds = 0;     // wall time
    double cpuSeconds = 0;  // user and system time of every thread
    long peakKiB = 0;       // peak resident memory
};

// Runs `args` (the program found on PATH) with standard input and output on /dev/null, and
// standard error too unless `showErrors`. The arguments are made before fork; the child only
// redirects and execs.
Ran RunToEnd(std::vector<std::string> args, bool showErrors = false);

}  // namespace tarnwick_bench
