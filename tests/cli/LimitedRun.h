// Running the built tarnwick under the limits bad-input and soak tests need: held to file
// permissions even when the tests run as root, with a file-size limit that makes
// writes fail as on a full disk, and with the peak memory the run used.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

#include "CliSupport.h"

namespace tarnwick_cli_test {

struct RunLimits {
    bool unprivileged = false;           // held to file modes even when the test is root
    std::optional<rlim_t> maxFileBytes;     // writes past this many bytes fail (a full disk)
    std::optional<rlim_t> maxAddressBytes;  // allocations past this much address space fail
};

// The address space a run may take, so a file that makes the tool allocate gigabytes fails
// here rather than taking the machine's memory. AddressSanitizer reserves terabytes of address
// space for its shadow, so a sanitized build cannot run under such a limit (SanitizedBuild).
RunLimits MemoryOf(rlim_t bytes);
bool SanitizedBuild();

RunLimits Unprivileged();
RunLimits DiskOf(rlim_t bytes);

struct LimitedResult : RunResult {
    long peakKilobytes = 0;  // the run's peak resident memory
};

// Runs tarnwick with `args` in `cwd`. Its stdout and stderr are pipes, which a file-size limit
// does not touch.
LimitedResult RunLimited(const std::vector<std::string>& args, const fs::path& cwd, const RunLimits& limits = {});

}  // namespace tarnwick_cli_test
