// The tool's side of the plug-in: loading Tarnwick.dlv through the runtime, making instances
// of its classes, and the host window and abort callback its passes report to.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Bitmap.h"
#include "ImageFilter.h"
#include "SpecialFX.h"
#include "tarnhost/Loader.h"
#include "win32.h"

namespace tarnwick_engine {

class ProgressReport;

// The module a run loads: the value of --plugin, taken as a file name (a bare name is a file
// in the current folder, not a name for the system to search for), or the first Tarnwick.dlv of
// the search in PluginSearch.h; empty when the search finds none (LoadTarnwick then says where
// it looked).
std::string PluginPath(const std::optional<std::string>& option);

// Null with a message naming the file and saying why in *error.
std::unique_ptr<tarnhost::Plugin> LoadTarnwick(const std::string& path, std::string* error);

// "<module>: <what went wrong>; <what to do>", for a module that loaded but does not behave as
// the Tarnwick.dlv tarnwick came with.
std::string ModuleProblem(const tarnhost::Plugin& plugin, const std::string& what);

ClassDesc* FilterClass(const tarnhost::Plugin& plugin);
ClassDesc* EffectClass(const tarnhost::Plugin& plugin);

// Instances are deleted by the module's own code; they must go before the module.
struct FilterDeleter {
    void operator()(ImageFilter* f) const { delete f; }
};
using FilterPtr = std::unique_ptr<ImageFilter, FilterDeleter>;
FilterPtr NewFilter(const tarnhost::Plugin& plugin);

// What one pass over a bitmap reports back: its progress into a slot of the run's progress
// bar, whether it was asked to stop, and how many rows it wrote into the bitmap. A pass answers
// the same however it ended (stopped on a failed read or write included), so the rows the
// bitmap took are what tell a finished pass from one that ended early.
class PassMonitor {
public:
    // `stop`, when given, is the run's own stop besides an interrupt.
    PassMonitor(ProgressReport* progress, int slot, const Bitmap& target, const std::atomic<bool>* stop = nullptr);
    // Answers the abort query: true once the run has been interrupted or stopped.
    bool ShouldStop();
    void Report(double fraction);
    void Title(const std::string& title);
    bool Stopped() const { return stopped_; }
    // Rows written into the target since this monitor was made.
    std::uint64_t RowsWritten() const;
    int RowsExpected() const { return target_.Height(); }

private:
    ProgressReport* progress_;
    int slot_;
    const Bitmap& target_;
    const std::atomic<bool>* stop_;
    std::uint64_t writesBefore_;
    bool stopped_ = false;
};

// A host window for a filter pass: its procedure answers the filter's progress message and
// abort query through a PassMonitor. One per worker thread.
class FilterHostWindow {
public:
    FilterHostWindow();
    ~FilterHostWindow();
    FilterHostWindow(const FilterHostWindow&) = delete;
    FilterHostWindow& operator=(const FilterHostWindow&) = delete;

    HWND Handle() const { return window_; }
    void Attach(PassMonitor* monitor);

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
};

// The effect's abort callback, reporting through a PassMonitor.
class EffectAbort : public CheckAbortCallback {
public:
    explicit EffectAbort(PassMonitor& monitor) : monitor_(monitor) {}
    virtual ~EffectAbort() = default;
    BOOL Check() override;
    BOOL Progress(int done, int total) override;
    void SetTitle(const char* title) override;

private:
    PassMonitor& monitor_;
};

}  // namespace tarnwick_engine
