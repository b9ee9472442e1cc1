#include "PluginHost.h"

#include <unistd.h>

#include <filesystem>

#include "Interrupt.h"
#include "Progress.h"
#include "tarnhost/Windows.h"

namespace tarnwick_cli {

namespace {
const Class_ID kFilterId(0x481278b7, 0x6c8e0027);
const Class_ID kEffectId(0x64e53c27, 0x1e6118a0);
}  // namespace

std::string DefaultPluginPath() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "Tarnwick.dlv";
    return (exe.parent_path() / "Tarnwick.dlv").string();
}

std::unique_ptr<tarnhost::Plugin> LoadTarnwick(const std::string& path, std::string* error) {
    std::string why;
    auto plugin = tarnhost::Plugin::Load(path, &why);
    if (!plugin) {
        *error = "cannot load the plug-in: " + why + " (give its file with --plugin)";
        return nullptr;
    }
    return plugin;
}

ClassDesc* FilterClass(const tarnhost::Plugin& plugin) {
    return plugin.FindClass(IMAGE_FILTER_CLASS_ID, kFilterId);
}

ClassDesc* EffectClass(const tarnhost::Plugin& plugin) {
    return plugin.FindClass(RENDER_EFFECT_CLASS_ID, kEffectId);
}

FilterPtr NewFilter(const tarnhost::Plugin& plugin) {
    ClassDesc* desc = FilterClass(plugin);
    if (desc == nullptr) return nullptr;
    return FilterPtr(static_cast<ImageFilter*>(desc->Create(FALSE)));
}

bool PassMonitor::ShouldStop() {
    // Once set, the flag stays set, so Stopped() still tells after the pass that it was asked to
    // stop.
    if (Interrupted()) stopped_ = true;
    return stopped_;
}

void PassMonitor::Report(double fraction) {
    if (progress_ != nullptr) progress_->SetFraction(slot_, fraction);
}

void PassMonitor::Title(const std::string& title) {
    if (progress_ != nullptr) progress_->SetTitle(title);
}

FilterHostWindow::FilterHostWindow() { window_ = tarnhost::CreateHostWindow(&Proc, "tarnwick"); }

FilterHostWindow::~FilterHostWindow() {
    if (window_ != nullptr) tarnhost::DestroyWindow(window_);
}

void FilterHostWindow::Attach(PassMonitor* monitor) {
    // The window keeps a bare pointer, so the monitor must live until another one, or null, is
    // attached.
    tarnhost::SetWindowUserValue(window_, reinterpret_cast<LONG_PTR>(monitor));
}

LRESULT CALLBACK FilterHostWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* monitor = reinterpret_cast<PassMonitor*>(tarnhost::WindowUserValue(window));
    if (monitor == nullptr) return tarnhost::DefWindowProc(window, message, wParam, lParam);
    if (message == FLT_PROGRESS) {
        // wParam: the row about to be keyed; lParam: the last row's index.
        monitor->CountRow();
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
    monitor_.CountRow();
    monitor_.Report(total > 0 ? static_cast<double>(done) / total : 0.0);
    return TRUE;
}

void EffectAbort::SetTitle(const char* title) { monitor_.Title(title != nullptr ? title : ""); }

}  // namespace tarnwick_cli
