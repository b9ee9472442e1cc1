// The render-effects panel on the system's windows: a top-level window whose rollup pages are
// dialogs made by the system from the module's templates (CreateDialogParam), stacked top to
// bottom.
#include "tarnhost/RenderPanel.h"

#include <windows.h>

#include <algorithm>

#include "util/NoThrow.h"
#include "win32/SystemText.h"

namespace tarnhost {
namespace {

constexpr const char* kPanelClass = "TarnhostRenderEffectsPanel";

HINSTANCE RuntimeModule() {
    HMODULE module = nullptr;
    // Looks the module up by the address of this very function, so the handle is right whether the
    // runtime is linked into a program or a DLL. The reference count is left unchanged, so no
    // FreeLibrary is owed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&RuntimeModule), &module);
    return module;
}

void RegisterPanelClass() {
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcA;
    c.hInstance = RuntimeModule();
    c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // A class brush given as a colour index must be the index plus one, because index 0 would
    // otherwise look like a null brush.
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = kPanelClass;
    RegisterClassExA(&c);  // once per process; later calls find it registered
}

}  // namespace

RenderEffectsPanel::RenderEffectsPanel() {
    RegisterPanelClass();
    window_ = CreateWindowExA(0, kPanelClass, "Render Effects", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, 340, 600, nullptr, nullptr, RuntimeModule(), nullptr);
}

RenderEffectsPanel::~RenderEffectsPanel() {
    // Pages() returns a copy, so the loop stays valid while DeleteRollupPage erases from pages_.
    for (const Page& page : Pages()) DeleteRollupPage(page.window);
    if (window_ != nullptr) DestroyWindow(window_);
}

void RenderEffectsPanel::SetTime(TimeValue t) {
    std::lock_guard lock(mutex_);
    time_ = t;
}

TimeValue RenderEffectsPanel::GetTime() {
    std::lock_guard lock(mutex_);
    return time_;
}

HWND RenderEffectsPanel::AddRollupPage(HINSTANCE module, LPCSTR dlgTemplate, DLGPROC proc,
                                       LPCSTR title, LPARAM param, DWORD flags) {
    return tarnhost::NoThrow<HWND>(nullptr, [&]() -> HWND {
        if (window_ == nullptr) {
            lastError_ = "the panel has no window";
            return nullptr;
        }
        // The system runs `proc` with WM_INITDIALOG inside this call. The lock is not held yet, so
        // the procedure can call SetTime, GetTime or FindPage, but the new page is not in the list
        // at that point.
        HWND page = CreateDialogParamA(module, dlgTemplate, window_, proc, param);
        if (page == nullptr) {
            const DWORD e = GetLastError();
            lastError_ = "the page could not be made: " + win32::SystemMessage(e);
            return nullptr;
        }
        {
            std::lock_guard lock(mutex_);
            pages_.push_back({page, title ? title : "", flags, param, module, proc});
        }
        Restack();
        ShowWindow(page, SW_SHOWNA);
        return page;
    });
}

void RenderEffectsPanel::DeleteRollupPage(HWND page) {
    tarnhost::NoThrow([&] {
        {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.window == page; });
            // An unknown or already deleted page ends here, and its window is not touched.
            if (it == pages_.end()) return;
            // The entry goes before the window does, so code run by the destruction messages finds
            // the page already gone and the lock free.
            pages_.erase(it);
        }
        DestroyWindow(page);
        Restack();
    });
}

std::vector<RenderEffectsPanel::Page> RenderEffectsPanel::Pages() const {
    std::lock_guard lock(mutex_);
    return pages_;
}

// Titles must match exactly; among pages with equal titles the one added first is returned.
HWND RenderEffectsPanel::FindPage(std::string_view title) const {
    std::lock_guard lock(mutex_);
    for (const Page& p : pages_)
        if (p.title == title) return p.window;
    return nullptr;
}

// Stacks the pages in the order they were added, with a gap of 4 pixels: heights 100 and 60 give y
// = 0 and 104, and a third page would start at 168. It works on a copy, so no lock is held while
// SetWindowPos sends messages.
void RenderEffectsPanel::Restack() {
    int y = 0;
    for (const Page& p : Pages()) {
        RECT r{};
        GetWindowRect(p.window, &r);
        SetWindowPos(p.window, nullptr, 0, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        y += (r.bottom - r.top) + 4;
    }
}

}  // namespace tarnhost
