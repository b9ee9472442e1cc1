// The windows of the render-effects panel, made with the platform's window services: the
// runtime's own window model (dialogs/RenderPanelWindows.cpp) or the system's
// (win32/RenderPanelWindows.cpp). What the panel does with them, its pages' order, titles and
// stacking, is the same on both (dialogs/RenderPanel.cpp).
#pragma once

#include <string>

#include "win32.h"

namespace tarnhost::panel {

// The panel's top-level window, titled "Render Effects"; null when it cannot be made.
HWND MakePanelWindow();

// A rollup page: the module's dialog template made a child of `panel`, its procedure having
// had WM_INITDIALOG with `param`. The panel shows it once it is in place (the runtime's own
// model makes it hidden whatever its template says; the system shows a WS_VISIBLE template at
// once). Null, with *why, when the template is missing or the page cannot be made.
HWND MakePage(HWND panel, HINSTANCE module, LPCSTR dlgTemplate, DLGPROC proc, LPARAM param,
              std::string* why);
void ShowPage(HWND page);

int PageHeight(HWND page);
// Puts the page's top left corner at (0, y) in the panel, keeping its size.
void MovePage(HWND page, int y);

// The panel's window or one of its pages.
void Destroy(HWND window);

}  // namespace tarnhost::panel
