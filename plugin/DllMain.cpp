// The module entry, run by the system's loader on load and unload.
#include "host/CustomControls.h"
#include "host/PluginExports.h"
#include "registry/ModuleHandle.h"

HINSTANCE g_hInstance = nullptr;

namespace {
// Custom controls are registered once per load, even if the module is attached again.
bool g_controlsRegistered = false;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        if (g_hInstance != nullptr) return FALSE;
        g_hInstance = module;
        if (!g_controlsRegistered) {
            g_controlsRegistered = true;
            InitCustomControls(g_hInstance);
        }
        return TRUE;
    case DLL_PROCESS_DETACH:
        g_hInstance = nullptr;
        return TRUE;
    default:
        return TRUE;
    }
}
