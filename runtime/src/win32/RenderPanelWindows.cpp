// The render-effects panel's windows on the system's: a top-level window of a class of the
// runtime's own, whose rollup pages are dialogs the system makes from the module's templates
// (CreateDialogParam).
#include "dialogs/RenderPanelWindows.h"

#include <windows.h>

#include "win32/ControlWindows.h"
#include "win32/SystemText.h"

namespace tarnhost::panel {
namespace {

constexpr const char* kPanelClass = "TarnhostRenderEffectsPanel";

}  // namespace

HWND MakePanelWindow() {
    win32::RegisterWindowClass(kPanelClass, DefWindowProcA, 0, 0);
    return CreateWindowExA(0, kPanelClass, "Render Effects", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                           CW_USEDEFAULT, CW_USEDEFAULT, 340, 600, nullptr, nullptr, win32::RuntimeModule(),
                           nullptr);
}

HWND MakePage(HWND panel, HINSTANCE module, LPCSTR dlgTemplate, DLGPROC proc, LPARAM param,
              std::string* why) {
    HWND page = CreateDialogParamA(module, dlgTemplate, panel, proc, param);
    if (page == nullptr) *why = "the page could not be made: " + win32::SystemMessage(GetLastError());
    return page;
}

void ShowPage(HWND page) { ShowWindow(page, SW_SHOWNA); }

int PageHeight(HWND page) {
    RECT r{};
    GetWindowRect(page, &r);
    return r.bottom - r.top;
}

void MovePage(HWND page, int y) {
    SetWindowPos(page, nullptr, 0, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Destroy(HWND window) { DestroyWindow(window); }

}  // namespace tarnhost::panel
