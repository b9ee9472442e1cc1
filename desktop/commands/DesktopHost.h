// What every windowed command starts with: the plug-in loaded through the runtime as tarnwick
// loads it, dialogs measured with this desktop's fonts, and a host window covering the screen,
// which the plug-in's dialogs are centred on.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tarnhost/Loader.h"
#include "win32.h"

namespace tarnwick_desktop {

class DesktopHost {
public:
    // Null with a message naming the module in *error. Needs the QApplication.
    static std::unique_ptr<DesktopHost> Open(const std::optional<std::string>& pluginOption, std::string* error);
    ~DesktopHost();

    const tarnhost::Plugin& Plugin() const { return *plugin_; }
    HWND Window() const { return window_; }

private:
    DesktopHost() = default;
    std::unique_ptr<tarnhost::Plugin> plugin_;
    HWND window_ = nullptr;
};

// Makes the runtime's screen the desktop's primary screen and measures dialog fonts; once per
// process, after the QApplication exists.
void SetUpDesktopRuntime();

}  // namespace tarnwick_desktop
