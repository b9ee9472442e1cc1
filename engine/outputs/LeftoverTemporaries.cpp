#include "outputs/LeftoverTemporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "outputs/SafeOutput.h"

namespace tarnwick_engine {
namespace fs = std::filesystem;

namespace {

bool ProcessRunsHere(long pid) {
    if (pid <= 0) return true;  // never signal a group; keep what cannot be told
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// This version's temporary file: free when its lock can be had, and then removed under it so
// that no writer can take it in between.
bool RemoveIfUnlocked(int dir, const std::string& name) {
    const int fd = openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool removed = false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    struct stat held {}, named {};
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && fcntl(fd, F_OFD_SETLK, &lock) == 0 &&
        fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
        removed = unlinkat(dir, name.c_str(), 0) == 0;
    close(fd);
    return removed;
}

bool RemoveIfAbandoned(int dir, const std::string& name, long pid) {
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    if (ProcessRunsHere(pid)) return false;
    if (std::time(nullptr) - st.st_mtime < kOldTemporaryQuiet) return false;
    return unlinkat(dir, name.c_str(), 0) == 0;
}

}  // namespace

std::vector<std::string> RemoveLeftoverTemporaries(const std::vector<std::string>& outputs) {
    std::map<std::string, std::set<std::string>> byFolder;
    for (const auto& o : outputs) {
        const fs::path p(o);
        byFolder[p.parent_path().empty() ? std::string(".") : p.parent_path().string()].insert(p.filename().string());
    }
    std::vector<std::string> removed;
    for (const auto& [folder, names] : byFolder) {
        DIR* d = opendir(folder.c_str());
        if (d == nullptr) continue;
        const int dir = dirfd(d);
        std::vector<std::string> found;
        // The folder holds the whole sequence's outputs, so the names are tried without a copy:
        // only hidden ones can be temporary files.
        while (const dirent* entry = readdir(d)) {
            if (entry->d_name[0] != '.') continue;
            const std::string_view name = entry->d_name;
            if (name.size() > 1 && name.find(".tarnwick") != std::string_view::npos) found.emplace_back(name);
        }
        for (const std::string& name : found) {
            // The output's name is what stands between the leading dot and the last marker.
            const auto mark = name.rfind(".tarnwick");
            if (mark <= 1) continue;
            const std::string output = name.substr(1, mark - 1);
            if (!names.count(output)) continue;
            long pid = 0;
            bool gone = false;
            if (IsTemporaryNameFor(name, output))
                gone = RemoveIfUnlocked(dir, name);
            else if (IsOldTemporaryNameFor(name, output, &pid))
                gone = RemoveIfAbandoned(dir, name, pid);
            if (gone) removed.push_back((fs::path(folder) / name).string());
        }
        closedir(d);
    }
    return removed;
}

}  // namespace tarnwick_engine
