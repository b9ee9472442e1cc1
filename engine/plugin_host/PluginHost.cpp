#include "plugin_host/PluginHost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plugin_host/Interrupt.h"
#include "plugin_host/PluginSearch.h"
#include "plugin_host/ProgressReport.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/TarnwickClasses.h"
#include "tarnhost/Windows.h"

namespace tarnwick_engine {

std::string PluginPath(const std::optional<std::string>& option) {
    if (!option) return FindPlugin(PluginPlaces(), nullptr).value_or("");
    // The system's loader searches its library path for a name without a slash.
    if (!option->empty() && option->find('/') == std::string::npos) return "./" + *option;
    return *option;
}

std::unique_ptr<tarnhost::Plugin> LoadTarnwick(const std::string& path, std::string* error) {
    if (path.empty()) {
        std::string searched;
        FindPlugin(PluginPlaces(), &searched);
        *error = std::string(kPluginFileName) + " not found; looked " + searched + ". Give the module's file with " +
                 "--plugin, or its folder in " + kPluginPathVariable;
        return nullptr;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        *error = path + ": cannot load the plug-in: " + std::strerror(errno) + " (give its file with --plugin)";
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = path + ": is a folder; give the plug-in module's file with --plugin";
        return nullptr;
    }
    if (access(path.c_str(), R_OK) != 0) {
        *error = path + ": cannot load the plug-in: " + std::strerror(errno);
        return nullptr;
    }
    std::string why;
    auto plugin = tarnhost::Plugin::Load(path, &why);
    if (!plugin) {
        *error = path + ": not a plug-in module tarnwick can load (" + why +
                 "); give the Tarnwick.dlv that came with tarnwick with --plugin";
        return nullptr;
    }
    return plugin;
}

std::string ModuleProblem(const tarnhost::Plugin& plugin, const std::string& what) {
    return plugin.Path() + ": " + what +
           "; the module may be damaged or of another version: give the Tarnwick.dlv that came with tarnwick "
           "with --plugin";
}

ClassDesc* FilterClass(const tarnhost::Plugin& plugin) {
    return plugin.FindClass(IMAGE_FILTER_CLASS_ID, tarnhost::kTarnwickFilterClassId);
}

ClassDesc* EffectClass(const tarnhost::Plugin& plugin) {
    return plugin.FindClass(RENDER_EFFECT_CLASS_ID, tarnhost::kTarnwickEffectClassId);
}

FilterPtr NewFilter(const tarnhost::Plugin& plugin) {
    ClassDesc* desc = FilterClass(plugin);
    if (desc == nullptr) return nullptr;
    return FilterPtr(static_cast<ImageFilter*>(desc->Create(FALSE)));
}

PassMonitor::PassMonitor(ProgressReport* progress, int slot, const Bitmap& target, const std::atomic<bool>* stop)
    : progress_(progress), slot_(slot), target_(target), stop_(stop),
      writesBefore_(tarnhost::Calls(target).rowWritesDone) {}

std::uint64_t PassMonitor::RowsWritten() const { return tarnhost::Calls(target_).rowWritesDone - writesBefore_; }

bool PassMonitor::ShouldStop() {
    if (Interrupted() || (stop_ && stop_->load(std::memory_order_relaxed))) stopped_ = true;
    return stopped_;
}

void PassMonitor::Report(double fraction) {
    if (progress_ != nullptr) progress_->FrameFraction(slot_, fraction);
}

void PassMonitor::Title(const std::string& title) {
    if (progress_ != nullptr) progress_->Title(title);
}

FilterHostWindow::FilterHostWindow() { window_ = tarnhost::CreateHostWindow(&Proc, "tarnwick"); }

FilterHostWindow::~FilterHostWindow() {
    if (window_ != nullptr) tarnhost::DestroyWindow(window_);
}

void FilterHostWindow::Attach(PassMonitor* monitor) {
    tarnhost::SetWindowUserValue(window_, reinterpret_cast<LONG_PTR>(monitor));
}

LRESULT CALLBACK FilterHostWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* monitor = reinterpret_cast<PassMonitor*>(tarnhost::WindowUserValue(window));
    if (monitor == nullptr) return tarnhost::DefWindowProc(window, message, wParam, lParam);
    if (message == FLT_PROGRESS) {
        // wParam: the row about to be keyed; lParam: the last row's index.
        const double rows = static_cast<double>(lParam) + 1.0;
        monitor->Report(rows > 0 ? static_cast<double>(wParam) / rows : 0.0);
        return 0;
    }
    if (message == FLT_CHECKABORT) {
        auto* stop = reinterpret_cast<BOOL*>(lParam);
        if (stop != nullptr && monitor->ShouldStop()) *stop = TRUE;
        return 0;
    }
    return tarnhost::DefWindowProc(window, message, wParam, lParam);
}

BOOL EffectAbort::Check() { return monitor_.ShouldStop() ? TRUE : FALSE; }

BOOL EffectAbort::Progress(int done, int total) {
    monitor_.Report(total > 0 ? static_cast<double>(done) / total : 0.0);
    return TRUE;
}

void EffectAbort::SetTitle(const char* title) { monitor_.Title(title != nullptr ? title : ""); }

}  // namespace tarnwick_engine
