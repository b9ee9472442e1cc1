#include "outputs/StandardStreams.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "pipeline/ExitCode.h"

namespace tarnwick_engine {
namespace fs = std::filesystem;

namespace {

// "png" of "png:-"; empty for "-".
std::string PrefixFormat(const std::string& text) { return text == "-" ? std::string() : text.substr(0, text.size() - 2); }

// A format name is a file extension: letters and digits only, so it is safe in a file name.
bool ValidFormatName(const std::string& name) {
    if (name.empty() || name.size() > 10) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The extension the stream's first bytes call for, or empty.
std::string SniffedFormat(const std::string& head) {
    auto starts = [&](const char* magic, std::size_t n) { return head.size() >= n && std::memcmp(head.data(), magic, n) == 0; };
    if (starts("\x89PNG\r\n\x1a\n", 8)) return "png";
    if (starts("\xff\xd8\xff", 3)) return "jpg";
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return "tif";
    if (starts("\x76\x2f\x31\x01", 4)) return "exr";
    return {};
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The temporary files standing for the streams, and the stream each stands for.
std::mutex streamFilesLock;
std::map<std::string, std::string>& StreamFiles() {
    static std::map<std::string, std::string> files;
    return files;
}

void NoteStreamFile(const std::string& path, const char* stream) {
    const std::lock_guard<std::mutex> hold(streamFilesLock);
    StreamFiles()[path] = stream;
}

}  // namespace

std::string StandardStreams::StreamOf(const std::string& path) {
    const std::lock_guard<std::mutex> hold(streamFilesLock);
    const auto it = StreamFiles().find(path);
    return it == StreamFiles().end() ? std::string() : it->second;
}

std::string StandardStreams::Shown(std::string text) {
    const std::lock_guard<std::mutex> hold(streamFilesLock);
    for (const auto& [path, stream] : StreamFiles())
        for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + stream.size()))
            text.replace(at, path.size(), stream);
    return text;
}

bool StandardStreams::IsStream(const std::string& text) {
    return text == "-" || (text.size() > 2 && text.compare(text.size() - 2, 2, ":-") == 0 &&
                           ValidFormatName(text.substr(0, text.size() - 2)));
}

StandardStreams::~StandardStreams() {
    if (folder_.empty()) return;
    {
        const std::lock_guard<std::mutex> hold(streamFilesLock);
        auto& files = StreamFiles();
        for (auto it = files.begin(); it != files.end();)
            it = it->first.rfind(folder_ + "/", 0) == 0 ? files.erase(it) : std::next(it);
    }
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

bool StandardStreams::MakeFolder(std::string* error) {
    if (!folder_.empty()) return true;
    // A folder whose name holds '#', '@' or '%' would read as a frame pattern.
    std::string base = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t == '/' && std::strpbrk(t, "#@%") == nullptr) base = t;
    std::string name = base + "/tarnwick-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
        *error = "cannot make a temporary folder in " + base + " for a stream: " + std::strerror(errno);
        return false;
    }
    folder_ = name;
    return true;
}

int StandardStreams::Resolve(std::vector<std::pair<std::string, std::string>>& inputs, std::string& output,
                             std::optional<std::string>& matte, std::optional<std::string>& preview,
                             const std::optional<std::string>& format, bool sequence, std::string* error) {
    if (format && !ValidFormatName(*format)) {
        *error = "--format \"" + *format + "\": expected a format's file extension, such as png, tif, exr or jpg";
        return kExitUsage;
    }
    std::size_t streamInputs = 0, streamOutputs = 0;
    for (const auto& [label, text] : inputs) streamInputs += IsStream(text);
    std::vector<std::pair<const char*, std::string*>> outputs{{"-o", &output}};
    if (matte) outputs.push_back({"--matte", &*matte});
    if (preview) outputs.push_back({"--preview", &*preview});
    for (const auto& o : outputs) streamOutputs += IsStream(*o.second);
    if (streamInputs + streamOutputs == 0) return kExitOk;
    if (sequence && streamOutputs > 0) {
        *error = "standard output (\"-\") holds one image; the frames of a sequence need outputs named with a frame "
                 "pattern such as key.####.png";
        return kExitUsage;
    }
    if (streamInputs > 1) {
        *error = "standard input (\"-\") can be only one of the inputs";
        return kExitUsage;
    }
    if (streamOutputs > 1) {
        *error = "standard output (\"-\") can be only one of -o, --matte and --preview";
        return kExitUsage;
    }

    // Outputs first: their format must be known, and nothing is read if it is not.
    for (auto& [label, text] : outputs) {
        if (!IsStream(*text)) continue;
        std::string ext = PrefixFormat(*text);
        if (ext.empty() && format) ext = *format;
        if (ext.empty()) {
            *error = std::string(label) + " -: name the format of standard output, as png:- or with --format png";
            return kExitUsage;
        }
        if (isatty(STDOUT_FILENO) == 1) {
            *error = std::string(label) + " " + *text + ": standard output is a terminal; send it to a file or a pipe";
            return kExitUsage;
        }
        if (!MakeFolder(error)) return kExitFailed;
        stdoutFile_ = folder_ + "/standard-output." + ext;
        *text = stdoutFile_;
        NoteStreamFile(stdoutFile_, "standard output");
    }
    for (auto& [label, text] : inputs) {
        if (!IsStream(text)) continue;
        if (isatty(STDIN_FILENO) == 1) {
            *error = label + " " + text + ": standard input is a terminal; pipe an image into it";
            return kExitUsage;
        }
        if (!MakeFolder(error)) return kExitFailed;
        // The whole stream, into a file only this user may read.
        const std::string partial = folder_ + "/standard-input";
        const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = "cannot keep standard input in " + partial + ": " + std::strerror(errno);
            return kExitFailed;
        }
        std::string head;
        char buf[1 << 16];
        std::size_t total = 0;
        for (;;) {
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *error = "cannot read standard input: " + std::string(std::strerror(errno));
                close(fd);
                return kExitFailed;
            }
            if (n == 0) break;
            if (head.size() < 16) head.append(buf, std::min<std::size_t>(std::size_t(n), 16 - head.size()));
            if (!WriteAll(fd, buf, std::size_t(n))) {
                *error = "cannot keep standard input in " + partial + ": " + std::strerror(errno);
                close(fd);
                return kExitFailed;
            }
            total += std::size_t(n);
        }
        if (close(fd) != 0) {
            *error = "cannot keep standard input in " + partial + ": " + std::strerror(errno);
            return kExitFailed;
        }
        if (total == 0) {
            *error = label + " " + text + ": standard input held no image";
            return kExitFailed;
        }
        std::string ext = PrefixFormat(text);
        if (ext.empty() && format) ext = *format;
        if (ext.empty()) ext = SniffedFormat(head);
        if (ext.empty()) {
            *error = label + " -: the format of standard input is not one tarnwick knows by its first bytes; name it, "
                     "as exr:- or with --format exr";
            return kExitUsage;
        }
        const std::string named = folder_ + "/standard-input." + ext;
        if (rename(partial.c_str(), named.c_str()) != 0) {
            *error = "cannot keep standard input in " + named + ": " + std::strerror(errno);
            return kExitFailed;
        }
        text = named;
        NoteStreamFile(named, "standard input");
    }
    return kExitOk;
}

bool StandardStreams::Deliver(std::string* error) {
    if (stdoutFile_.empty()) return true;
    const int fd = open(stdoutFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read the output kept for standard output: " + std::string(std::strerror(errno));
        return false;
    }
    // A reader that goes away is an error to report, not a signal that ends the process.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    std::fflush(stdout);
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            if (!ok) *error = "cannot read the output kept for standard output: " + std::string(std::strerror(errno));
            break;
        }
        if (!WriteAll(STDOUT_FILENO, buf, std::size_t(n))) {
            *error = "cannot write standard output: " + std::string(std::strerror(errno));
            ok = false;
            break;
        }
    }
    close(fd);
    sigaction(SIGPIPE, &previous, nullptr);
    return ok;
}

}  // namespace tarnwick_engine
