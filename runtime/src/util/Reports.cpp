/*
 * Keeps the process-wide log of assertion reports and the flag saying that a save is required.
 * assert1 appends a report to the mutex-guarded log and then hands it to the installed handler,
 * while the query functions copy the log out or clear it under the same mutex. The flag is a
 * separate atomic, so it needs no lock.
 */
#include "tarnhost/Reports.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "Assert.h"
#include "CustomControls.h"
#include "util/NoThrow.h"

namespace tarnhost {
namespace {

struct AssertLog {
    std::mutex mutex;
    std::vector<AssertReport> reports;
    std::function<void(const AssertReport&)> handler;
};

AssertLog& Log() {
    // Never destroyed: a module may still report while the process exits.
    static AssertLog* log = new AssertLog;
    return *log;
}

std::atomic<bool> g_saveRequired{false};

}  // namespace

std::vector<AssertReport> AssertReports() {
    std::lock_guard lock(Log().mutex);
    return Log().reports;
}

void ClearAssertReports() {
    std::lock_guard lock(Log().mutex);
    Log().reports.clear();
}

void SetAssertHandler(std::function<void(const AssertReport&)> handler) {
    std::lock_guard lock(Log().mutex);
    Log().handler = std::move(handler);
}

bool SaveRequired() { return g_saveRequired.load(); }

void ResetSaveRequired() { g_saveRequired.store(false); }

}  // namespace tarnhost

extern "C" void assert1(int line, const char* file) {
    // Called from plug-in code: nothing may escape, not even an allocation failure.
    tarnhost::NoThrow([&] {
        tarnhost::AssertReport report{line, file != nullptr ? file : ""};
        std::function<void(const tarnhost::AssertReport&)> handler;
        {
            auto& log = tarnhost::Log();
            std::lock_guard lock(log.mutex);
            log.reports.push_back(report);
            // The handler is copied under the lock and called after its release: the mutex is not
            // recursive, so a handler calling AssertReports would otherwise deadlock.
            handler = log.handler;
        }
        if (handler) handler(report);
    });
}

void SetSaveRequiredFlag(BOOL required) { tarnhost::g_saveRequired.store(required != FALSE); }
