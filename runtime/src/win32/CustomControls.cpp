// InitCustomControls and CenterWindow on the system's windows.
#include <windows.h>

#include "util/NoThrow.h"
#include "win32/ControlWindows.h"

void InitCustomControls(HINSTANCE /*module*/) {
    // The classes belong to the runtime and serve every module; registering again is harmless.
    tarnhost::NoThrow([] {
        using namespace tarnhost::win32;
        RegisterControlClass(COLORSWATCH_CLASS, ColorSwatchProc);
        RegisterCustEditClass();
        RegisterControlClass(SPINNER_CLASS, SpinnerProc);
    });
}

void CenterWindow(HWND window, HWND parent) {
    tarnhost::NoThrow([&] {
        if (window == nullptr || !IsWindow(window)) return;
        RECT area{};
        if (parent != nullptr && IsWindow(parent)) GetWindowRect(parent, &area);
        else SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
        RECT r{};
        GetWindowRect(window, &r);
        const int width = r.right - r.left;
        const int height = r.bottom - r.top;
        POINT at{area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
        // A child is placed in its own parent's client coordinates.
        if ((GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0) ScreenToClient(GetParent(window), &at);
        SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}
