// The tool's side of the plug-in: loading Tarnwick.dlv through the runtime, making instances
// of its classes, and the host window and abort callback its passes report to.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "ImageFilter.h"
#include "SpecialFX.h"
#include "tarnhost/Loader.h"
#include "win32.h"

namespace tarnwick_cli {

class Progress;

// The module next to the tarnwick executable, unless `explicitPath` names one.
std::string DefaultPluginPath();

// Null with a message in *error.
std::unique_ptr<tarnhost::Plugin> LoadTarnwick(const std::string& path, std::string* error);

ClassDesc* FilterClass(const tarnhost::Plugin& plugin);
ClassDesc* EffectClass(const tarnhost::Plugin& plugin);

// Instances are deleted by the module's own code; they must go before the module.
struct FilterDeleter {
    void operator()(ImageFilter* f) const { delete f; }
};
using FilterPtr = std::unique_ptr<ImageFilter, FilterDeleter>;
FilterPtr NewFilter(const tarnhost::Plugin& plugin);

// What one pass reports back: its progress into a slot of the run's progress bar, and whether
// it was asked to stop.
class PassMonitor {
public:
    PassMonitor(Progress* progress, int slot) : progress_(progress), slot_(slot) {}
    // Answers the abort query: true once the run has been interrupted.
    bool ShouldStop();
    void Report(double fraction);
    void Title(const std::string& title);
    bool Stopped() const { return stopped_; }
    // Rows the pass reported starting (progress messages received).
    int RowsStarted() const { return rowsStarted_; }
    void CountRow() { ++rowsStarted_; }

private:
    Progress* progress_;
    int slot_;
    bool stopped_ = false;
    int rowsStarted_ = 0;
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

}  // namespace tarnwick_cli
