// Scene files with the POSIX file API.
#include "SceneFiles.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

namespace tarnhost {
namespace {

enum class NewFile { Written, Exists, Failed };

// Creates `path` only if it does not exist, and writes all of `bytes` to it; a file it created
// and could not write completely is removed again.
NewFile WriteNewFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? NewFile::Exists : NewFile::Failed;
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok ? NewFile::Written : NewFile::Failed;
}

// A temporary beside `path`, unique among the saves of every thread of this process; one left
// by an earlier process of the same id is stepped over, never overwritten.
std::optional<std::string> WriteTemporaryBeside(const std::string& path, std::string_view bytes) {
    static std::atomic<unsigned long long> saves{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++saves);
        switch (WriteNewFile(temp, bytes)) {
        case NewFile::Written: return temp;
        case NewFile::Exists: continue;
        case NewFile::Failed: return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

SceneFileRead ReadSceneFileBytes(const std::string& path, std::string& bytes) {
    // A folder opens like a file and fails only when read, with an exception from the stream.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return SceneFileRead::IsFolder;
    std::ifstream in(path, std::ios::binary);
    if (!in) return SceneFileRead::CannotOpen;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        in.setstate(std::ios::badbit);
    }
    return in.bad() ? SceneFileRead::CannotRead : SceneFileRead::Done;
}

SceneFileWrite ReplaceSceneFile(const std::string& path, std::string_view bytes, std::string* why) {
    const std::optional<std::string> temp = WriteTemporaryBeside(path, bytes);
    if (!temp) return SceneFileWrite::CannotWriteTemporary;
    std::error_code ec;
    std::filesystem::rename(*temp, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(*temp, ignored);
        if (why != nullptr) *why = ec.message();
        return SceneFileWrite::CannotReplace;
    }
    return SceneFileWrite::Done;
}

}  // namespace tarnhost
