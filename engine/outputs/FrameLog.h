// --log FILE: one JSON line per frame, appended, so that the tasks of a farm may share a log:
// {"frame":12,"input":"plate.0012.exr","output":"key.0012.exr","status":"done","seconds":0.84,
//  "error":null,"host":"node07","task":2}
// status is "done", "failed", "interrupted" (the frame was in flight when the run was stopped)
// or "skipped" (--skip-existing found it finished). Each line is one write(2) to a file opened
// with O_APPEND, so lines of concurrent processes on one machine never mix. (On NFS, appends
// from several machines can overwrite each other: give each task its own log there.)
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick_engine {

struct FrameRecord {
    long long frame = 0;
    std::vector<std::string> inputs;  // the first is "input"; a compositor's background follows
    std::string output;
    const char* status = "done";
    double seconds = 0;
    std::string error;
};

class FrameLog {
public:
    // Opens (creating) the log for appending; empty with *error.
    static std::unique_ptr<FrameLog> Open(const std::string& path, std::optional<long long> task, std::string* error);
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // Safe from any thread.
    void Write(const FrameRecord& record);
    // Empty while every line was written whole; else what went wrong first, naming the file.
    std::string Failure() const;

    // The log of this process's run, if --log was given: the frame runner writes to it.
    static void SetCurrent(FrameLog* log);
    static FrameLog* Current();

private:
    FrameLog(int fd, std::string path, std::optional<long long> task);
    int fd_;
    std::string path_;
    std::string host_;
    std::optional<long long> task_;
    mutable std::mutex mutex_;
    std::string failure_;
};

}  // namespace tarnwick_engine
