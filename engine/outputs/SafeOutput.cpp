#include "outputs/SafeOutput.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "plugin_host/Interrupt.h"

namespace tarnwick_engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* kMark = ".tarnwick.";
constexpr const char* kSuffix = ".part";
constexpr std::size_t kIdDigits = 12;

std::string Reason(int err) { return std::strerror(err); }

std::string FolderOf(const std::string& destination) {
    const fs::path parent = fs::path(destination).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// 48 random bits a name, so that tasks on different machines sharing a folder never meet.
std::string NewId() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device() ^ std::uint64_t(getpid());
    }();
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    char text[kIdDigits + 1];
    std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(z & 0xFFFFFFFFFFFFull));
    return text;
}

std::string NamedTemporaryFor(const std::string& destination) {
    const fs::path dest(destination);
    return (dest.parent_path() / ("." + dest.filename().string() + kMark + NewId() + kSuffix)).string();
}

// A write lock on the whole file for as long as this open file lives: the next run over the
// folder leaves a temporary file alone while its writer holds it (see LeftoverTemporaries.cpp).
// Answers false only when another process holds it.
bool LockWhileWriting(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    return errno != EAGAIN && errno != EACCES;
}

// Unnamed files need /proc to be opened by path; TARNWICK_TEMPORARY_FILES=named asks for named
// temporary files everywhere (for a file system whose unnamed files misbehave).
bool UsesUnnamedFiles() {
    static const bool uses = [] {
        const char* choice = std::getenv("TARNWICK_TEMPORARY_FILES");
        if (choice != nullptr && std::string(choice) == "named") return false;
        return access("/proc/self/fd", X_OK) == 0;
    }();
    return uses;
}

// Creates a named temporary file for `destination`, locked and registered for removal on a
// second interrupt. fd -1 when it cannot be made: the writer's own attempt then says why.
void CreateNamed(const std::string& destination, std::string* path, int* fd, int* token) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        *path = NamedTemporaryFor(destination);
        *fd = open(path->c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (*fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        struct stat mine {}, named {};
        // A clean-up running beside us may have taken it between the creation and the lock.
        if (LockWhileWriting(*fd) && fstat(*fd, &mine) == 0 && lstat(path->c_str(), &named) == 0 &&
            mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
            *token = RegisterTemporaryName(path->c_str());
            return;
        }
        close(*fd);
    }
    *fd = -1;
    *token = RegisterTemporaryName(path->c_str());
}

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

// The replaced file's owner, group and mode onto the new one. Only root may give a file away;
// a group of ours is allowed, so the group is tried alone when both cannot be.
void KeepOwnerAndMode(int fd, const std::string& path, const struct stat& old) {
    struct stat now {};
    const bool byFd = fd >= 0;
    if ((byFd ? fstat(fd, &now) : stat(path.c_str(), &now)) != 0) return;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        const int rc = byFd ? fchown(fd, old.st_uid, old.st_gid) : chown(path.c_str(), old.st_uid, old.st_gid);
        if (rc != 0 && now.st_gid != old.st_gid) {
            const int ignored = byFd ? fchown(fd, static_cast<uid_t>(-1), old.st_gid)
                                     : chown(path.c_str(), static_cast<uid_t>(-1), old.st_gid);
            (void)ignored;
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    const int ignored = byFd ? fchmod(fd, old.st_mode & 07777) : chmod(path.c_str(), old.st_mode & 07777);
    (void)ignored;
}

}  // namespace

// Read-only: no write permission for anyone (chmod a-w, which protects a file from root too),
// or none for this process.
bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & 0222) == 0) return true;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

std::string ReadOnlyRefusal(const std::string& path) {
    return path + ": is read-only, so tarnwick does not replace it (make it writable, chmod u+w, to have it replaced)";
}

bool IsTemporaryNameFor(const std::string& name, const std::string& destinationName) {
    const std::string head = "." + destinationName + kMark;
    const std::string tail = kSuffix;
    if (name.size() != head.size() + kIdDigits + tail.size()) return false;
    if (name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (std::size_t i = head.size(); i < head.size() + kIdDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

bool IsOldTemporaryNameFor(const std::string& name, const std::string& destinationName, long* pid) {
    const std::string head = "." + destinationName + ".tarnwick-";
    const std::string tail = ".tmp";
    if (name.size() <= head.size() + tail.size()) return false;
    if (name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    const auto dash = middle.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size() || dash > 9) return false;
    for (std::size_t i = 0; i < middle.size(); ++i)
        if (i != dash && !std::isdigit(static_cast<unsigned char>(middle[i]))) return false;
    *pid = std::stol(middle.substr(0, dash));
    return true;
}

OutputSet::~OutputSet() { Abandon(); }

std::string OutputSet::Add(const std::string& destination) {
    Entry e;
    e.destination = destination;
    if (UsesUnnamedFiles()) {
        e.fd = open(FolderOf(destination).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (e.fd >= 0) {
            LockWhileWriting(e.fd);
            e.writePath = "/proc/self/fd/" + std::to_string(e.fd);
        }
    }
    if (e.fd < 0) {
        e.named = true;
        CreateNamed(destination, &e.writePath, &e.fd, &e.token);
    }
    entries_.push_back(std::move(e));
    return entries_.back().writePath;
}

bool OutputSet::Place(Entry& e, bool replace, std::string* error) {
    const char* dest = e.destination.c_str();
    auto fail = [&](int err) {
        *error = e.destination + ": cannot put the output in place: " +
                 (err == EEXIST ? std::string("the file already exists (use --overwrite to replace it)") : Reason(err));
        return false;
    };
    // The data reaches the disk before the name: a machine that goes down leaves the old file or
    // the whole new one. Network file systems report a failed write here at the latest.
    if (e.fd >= 0 && fdatasync(e.fd) != 0 && errno != EINVAL) {
        *error = e.destination + ": cannot write: " + Reason(errno);
        return false;
    }
    struct stat old {};
    const bool existed = lstat(dest, &old) == 0;
    if (existed && replace && S_ISREG(old.st_mode)) {
        // Checked before any frame too; this catches a file made read-only since.
        if (IsReadOnlyFile(e.destination)) {
            *error = ReadOnlyRefusal(e.destination);
            return false;
        }
        KeepOwnerAndMode(e.fd, e.writePath, old);
    }
    if (e.named) {
        if ((replace ? std::rename(e.writePath.c_str(), dest) : RenameNoReplace(e.writePath.c_str(), dest)) != 0)
            return fail(errno);
        UnregisterTemporaryName(e.token);
        e.token = -1;
        return true;
    }
    if (!(replace && existed)) {
        if (linkat(AT_FDCWD, e.writePath.c_str(), AT_FDCWD, dest, AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST || !replace) return fail(errno);
    }
    // No call links a file over an existing name: the new file gets a temporary name, locked
    // (its lock is the unnamed file's) and registered, for as long as the rename takes.
    std::string side;
    int rc = -1;
    for (int attempt = 0; attempt < 16 && rc != 0; ++attempt) {
        side = NamedTemporaryFor(e.destination);
        rc = linkat(AT_FDCWD, e.writePath.c_str(), AT_FDCWD, side.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno != EEXIST) return fail(errno);
    }
    if (rc != 0) return fail(EEXIST);
    const int token = RegisterTemporaryName(side.c_str());
    rc = std::rename(side.c_str(), dest);
    const int err = errno;
    if (rc != 0) unlink(side.c_str());
    UnregisterTemporaryName(token);
    return rc == 0 ? true : fail(err);
}

bool OutputSet::Commit(bool replace, std::string* error) {
    std::vector<std::string> created;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        struct stat st {};
        const bool existed = lstat(e.destination.c_str(), &st) == 0;
        if (!Place(e, replace, error)) {
            for (const std::string& c : created) unlink(c.c_str());
            if (!created.empty()) *error += "; the frame's other outputs were removed again";
            Abandon();
            return false;
        }
        if (e.fd >= 0) close(e.fd);
        e.fd = -1;
        e.named = false;
        if (!existed) created.push_back(e.destination);
    }
    entries_.clear();
    return true;
}

void OutputSet::Abandon() {
    for (Entry& e : entries_) {
        // The name goes before the descriptor, so the file is never unlocked while named.
        if (e.named) unlink(e.writePath.c_str());
        UnregisterTemporaryName(e.token);
        if (e.fd >= 0) close(e.fd);
    }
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

}  // namespace tarnwick_engine
