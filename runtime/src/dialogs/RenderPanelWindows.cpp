// The render-effects panel's windows in the runtime's own window model: pages are dialogs it
// builds from the module's templates.
#include "dialogs/RenderPanelWindows.h"

#include "tarnhost/Dialogs.h"
#include "tarnhost/Resources.h"
#include "tarnhost/Windows.h"

namespace tarnhost::panel {

HWND MakePanelWindow() {
    return CreateWindowFrom({.className = "",
                             .text = "Render Effects",
                             .style = ws::Caption | ws::SysMenu,
                             .rect = {0, 0, 340, 600},
                             .proc = DefWindowProc});
}

HWND MakePage(HWND panel, HINSTANCE module, LPCSTR dlgTemplate, DLGPROC proc, LPARAM param,
              std::string* why) {
    std::string error;
    auto t = LoadDialogTemplate(module, dlgTemplate, &error);
    HWND page = nullptr;
    if (t) {
        // The change is made on a copy of the loaded template. With the visible bit cleared the
        // page stays unseen until the panel has stacked it and calls ShowPage.
        DialogTemplate hidden = *t;
        hidden.style &= ~ws::Visible;
        page = CreateDialogFromTemplate(hidden, module, panel, proc, param, &error);
    }
    // Loading and creating share one error text, so the caller learns which step failed, with a
    // general message when neither left one. *why is written only on failure, and then it must not
    // be null.
    if (page == nullptr) *why = error.empty() ? "the page could not be made" : error;
    return page;
}

void ShowPage(HWND page) { ShowWindow(page, true); }

int PageHeight(HWND page) { return WindowRect(page).height; }

void MovePage(HWND page, int y) {
    const Rect r = WindowRect(page);
    SetWindowRect(page, {0, y, r.width, r.height});
}

void Destroy(HWND window) { DestroyWindow(window); }

}  // namespace tarnhost::panel
