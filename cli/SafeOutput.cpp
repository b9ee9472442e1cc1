#include "SafeOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tarnwick_cli {
namespace fs = std::filesystem;

namespace {

std::atomic<unsigned long> g_temporaryCounter{0};

std::string Reason(int err) { return std::strerror(err); }

// Renames without replacing an existing file, atomically where the file system allows it.
int RenameNoReplace(const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // Fallback: a hard link fails on an existing name, then the temporary name goes.
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}

}  // namespace

std::string TemporaryPathFor(const std::string& destination) {
    const fs::path dest(destination);
    const auto n = g_temporaryCounter.fetch_add(1);
    std::string name = "." + dest.filename().string() + ".tarnwick-" + std::to_string(getpid()) + "-" +
                       std::to_string(n) + ".tmp";
    return (dest.parent_path() / name).string();
}

OutputSet::~OutputSet() { Abandon(); }

std::string OutputSet::Add(const std::string& destination) {
    entries_.push_back({destination, TemporaryPathFor(destination)});
    return entries_.back().temporary;
}

bool OutputSet::Commit(bool replace, std::string* error) {
    std::vector<std::string> created;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        struct stat st {};
        const bool existed = lstat(e.destination.c_str(), &st) == 0;
        const int rc = replace ? std::rename(e.temporary.c_str(), e.destination.c_str())
                               : RenameNoReplace(e.temporary.c_str(), e.destination.c_str());
        if (rc != 0) {
            const int err = errno;
            *error = e.destination + ": cannot put the output in place: " +
                     (err == EEXIST ? std::string("the file already exists (use --overwrite to replace it)")
                                    : Reason(err));
            for (const std::string& c : created) unlink(c.c_str());
            if (!created.empty()) *error += "; the frame's other outputs were removed again";
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i));
            Abandon();
            return false;
        }
        if (!existed) created.push_back(e.destination);
    }
    entries_.clear();
    return true;
}

void OutputSet::Abandon() {
    for (const Entry& e : entries_) unlink(e.temporary.c_str());
    entries_.clear();
}

bool WriteFileSafely(const std::string& destination, const std::string& bytes, bool replace,
                     std::string* error) {
    OutputSet set;
    const std::string temp = set.Add(destination);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            *error = destination + ": cannot write: " + Reason(errno);
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            *error = destination + ": cannot write: " + Reason(errno);
            return false;
        }
    }
    return set.Commit(replace, error);
}

}  // namespace tarnwick_cli
