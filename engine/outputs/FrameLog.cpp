#include "outputs/FrameLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

namespace tarnwick_engine {
namespace {

std::atomic<FrameLog*> g_current{nullptr};

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

std::unique_ptr<FrameLog> FrameLog::Open(const std::string& path, std::optional<long long> task, std::string* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "--log " + path + ": cannot open it for appending: " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<FrameLog>(new FrameLog(fd, path, task));
}

FrameLog::FrameLog(int fd, std::string path, std::optional<long long> task)
    : fd_(fd), path_(std::move(path)), host_(HostName()), task_(task) {}

FrameLog::~FrameLog() {
    if (g_current.load() == this) g_current.store(nullptr);
    close(fd_);
}

void FrameLog::Write(const FrameRecord& r) {
    nlohmann::ordered_json line;
    line["frame"] = r.frame;
    line["input"] = r.inputs.empty() ? std::string() : r.inputs.front();
    if (r.inputs.size() > 1) line["background"] = r.inputs.back();
    line["output"] = r.output;
    line["status"] = r.status;
    line["seconds"] = std::round(r.seconds * 1000.0) / 1000.0;
    line["error"] = r.error.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.error);
    line["host"] = host_;
    line["task"] = task_ ? nlohmann::ordered_json(*task_) : nlohmann::ordered_json(nullptr);
    // File names need not be UTF-8; such bytes become U+FFFD rather than stop the log.
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    // One write for the whole line: O_APPEND puts it at the end in one piece.
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n == static_cast<ssize_t>(text.size())) return;
    const int err = n < 0 ? errno : ENOSPC;
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty()) failure_ = "--log " + path_ + ": cannot write: " + std::strerror(err);
}

std::string FrameLog::Failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void FrameLog::SetCurrent(FrameLog* log) { g_current.store(log); }

FrameLog* FrameLog::Current() { return g_current.load(); }

}  // namespace tarnwick_engine
