// Scene files with the Win32 file API: paths are UTF-8 and opened as UTF-16, the new file is
// written beside the old one and moved over it with MoveFileEx.
#include "scene/SceneFiles.h"

#include <windows.h>

#include <atomic>

#include "win32/SystemText.h"

namespace tarnhost {
namespace {

// Owns one file handle and closes it once. CreateFileW reports failure with INVALID_HANDLE_VALUE,
// not null, so that value stands for "nothing to close".
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return h_; }
    bool Close() {
        if (!Valid()) return true;
        const bool ok = CloseHandle(h_) != 0;
        // Cleared even when CloseHandle fails, so the destructor does not close the same handle
        // again.
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

enum class NewFile { Written, Exists, Failed };

// Creates `path` and writes all of `bytes`, or leaves no partial file behind as far as DeleteFileW
// succeeds. CREATE_NEW refuses a name already in use, so another save's file is not overwritten;
// that case is reported apart, so that the caller can try another name.
NewFile WriteNewFile(const std::wstring& path, std::string_view bytes) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file.Valid()) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? NewFile::Exists : NewFile::Failed;
    }
    bool ok = true;
    while (ok && !bytes.empty()) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // is asked for as 1, 1 and 0.5.
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        // A successful call that wrote nothing counts as a failure; otherwise the loop would not
        // end.
        ok = WriteFile(file.Get(), bytes.data(), chunk, &written, nullptr) != 0 && written > 0;
        if (ok) bytes.remove_prefix(written);
    }
    // Close stands first so that it runs even after a failed write. The file was opened without
    // sharing, so DeleteFileW could not remove it while the handle is open.
    ok = file.Close() && ok;
    if (!ok) DeleteFileW(path.c_str());
    return ok ? NewFile::Written : NewFile::Failed;
}

}  // namespace

// `bytes` holds the file's contents only when the answer is Done; after a failed read it may be
// partly filled.
SceneFileRead ReadSceneFileBytes(const std::string& path, std::string& bytes) {
    const std::wstring wide = win32::Widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // A folder is told apart beforehand, because CreateFileW with these flags would merely fail to
    // open it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return SceneFileRead::IsFolder;
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return SceneFileRead::CannotOpen;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) return SceneFileRead::CannotRead;
    try {
        bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    } catch (const std::exception&) {
        return SceneFileRead::CannotRead;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!ReadFile(file.Get(), bytes.data() + done, chunk, &read, nullptr)) return SceneFileRead::CannotRead;
        if (read == 0) break;  // the file got shorter while it was read
        done += read;
    }
    bytes.resize(done);
    return SceneFileRead::Done;
}

// Writes a temporary file in the target's own folder and then moves it over the target, so a
// failed write leaves the old scene as it was. `why` is filled only for CannotReplace.
SceneFileWrite ReplaceSceneFile(const std::string& path, std::string_view bytes, std::string* why) {
    static std::atomic<unsigned long long> saves{0};
    const std::wstring target = win32::Widen(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id keeps two processes apart and the atomic counter keeps threads apart:
        // process 1234 saving "a" first tries "a.tmp-1234-1".
        const std::wstring temp = win32::Widen(path + ".tmp-" + std::to_string(GetCurrentProcessId()) +
                                               "-" + std::to_string(++saves));
        switch (WriteNewFile(temp, bytes)) {
        // `continue` goes on to the next attempt with a new number, while the `break` below leaves
        // only the switch and reaches the move.
        case NewFile::Exists: continue;
        case NewFile::Failed: return SceneFileWrite::CannotWriteTemporary;
        case NewFile::Written: break;
        }
        if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            // Fetched before DeleteFileW, which may overwrite the thread's last error.
            const DWORD e = GetLastError();
            DeleteFileW(temp.c_str());
            if (why != nullptr) *why = win32::SystemMessage(e);
            return SceneFileWrite::CannotReplace;
        }
        return SceneFileWrite::Done;
    }
    return SceneFileWrite::CannotWriteTemporary;
}

}  // namespace tarnhost
