// InitCustomControls: registers the host's custom control classes for a module.
#include <atomic>

#include "CustomControls.h"
#include "controls/ControlClasses.h"
#include "tarnhost/Windows.h"
#include "util/NoThrow.h"

namespace tarnhost {
namespace {

std::atomic<std::uint64_t> g_initCount{0};
std::atomic<HINSTANCE> g_lastModule{nullptr};

}  // namespace

std::uint64_t InitCustomControlsCount() { return g_initCount.load(); }
HINSTANCE LastInitCustomControlsModule() { return g_lastModule.load(); }

}  // namespace tarnhost

void InitCustomControls(HINSTANCE module) {
    tarnhost::NoThrow([&] {
        tarnhost::g_initCount.fetch_add(1);
        tarnhost::g_lastModule.store(module);
        // Registering again is harmless: a class that exists stays as it is.
        tarnhost::RegisterWindowClass(COLORSWATCH_CLASS, tarnhost::controls::ColorSwatchProc);
        tarnhost::RegisterWindowClass(CUSTEDIT_CLASS, tarnhost::controls::CustEditProc);
        tarnhost::RegisterWindowClass(SPINNER_CLASS, tarnhost::controls::SpinnerProc);
    });
}
