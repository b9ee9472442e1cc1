#include "commands/DesktopHost.h"

#include <QGuiApplication>
#include <QScreen>

#include "dialogs/DialogFont.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Dialogs.h"
#include "tarnhost/Windows.h"

namespace tarnwick_desktop {

void SetUpDesktopRuntime() {
    static bool done = false;
    if (done) return;
    done = true;
    InstallDialogFontMeasure();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        tarnhost::SetScreenRect({g.x(), g.y(), g.width(), g.height()});
    }
}

std::unique_ptr<DesktopHost> DesktopHost::Open(const std::optional<std::string>& pluginOption, std::string* error) {
    SetUpDesktopRuntime();
    std::unique_ptr<DesktopHost> host(new DesktopHost);
    host->plugin_ = tarnwick_engine::LoadTarnwick(tarnwick_engine::PluginPath(pluginOption), error);
    if (!host->plugin_) return nullptr;
    host->window_ = tarnhost::CreateHostWindow(&tarnhost::DefWindowProc, "tarnwick");
    tarnhost::SetWindowRect(host->window_, tarnhost::ScreenRect());
    return host;
}

DesktopHost::~DesktopHost() {
    // The window is null when loading failed. It is destroyed in this body, before the plugin_
    // member is released.
    if (window_) tarnhost::DestroyWindow(window_);
}

}  // namespace tarnwick_desktop
