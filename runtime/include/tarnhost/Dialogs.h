// Dialogs built from a module's templates (tarnhost/Resources.h).
//
// A dialog is a window of class "#32770" whose children are made from the template's items,
// with their ids, classes, texts, styles and rectangles. Its messages go to the dialog
// procedure; what the procedure answers is what SendMessageA answers. A message the procedure
// answers FALSE gets the standard handling: WM_CLOSE (the close box) becomes
// WM_COMMAND IDCANCEL, and text messages are handled as for any window.
//
// Building a dialog: the dialog window, WM_SETFONT (when the template names a font), the
// controls, WM_INITDIALOG (wParam: the first control with a tab stop; lParam: the creation
// parameter), then the dialog is shown if its template says so. Modal dialogs are always shown.
//
// Modal dialogs (DialogBoxParamA) run on the calling thread until EndDialog; the input comes
// from the thread's DialogDriver (tarnhost/DialogDriver.h). They answer -1 when the template is
// missing or damaged, or names a window class nobody has registered; then nothing is created.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Resources.h"
#include "Windows.h"
#include "win32.h"

namespace tarnhost {

inline constexpr const char* kDialogClass = "#32770";

namespace ds {
inline constexpr DWORD SetFont = 0x40u;
inline constexpr DWORD ModalFrame = 0x80u;
}  // namespace ds

// Builds a dialog that is not modal (a rollup page, a tool window) from a parsed template.
// Null, with *error, when a control cannot be made (its class is not registered).
HWND CreateDialogFromTemplate(const DialogTemplate& dialogTemplate, HINSTANCE module, HWND parent,
                              DLGPROC proc, LPARAM param, std::string* error = nullptr);
// The same from a module's template; null, with *error, when it is missing or damaged.
HWND CreateDialogFromModule(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc,
                            LPARAM param, std::string* error = nullptr);

bool IsDialog(HWND window);
// The template a dialog was built from, and the module it came from.
std::optional<DialogTemplate> DialogTemplateOf(HWND dialog);
// Whether the dialog runs modally and has not ended yet.
bool IsModalDialogRunning(HWND dialog);

// Dialog units to the dialog's pixels, from the template's font: its average character width
// and height as the front end's font measure answers them, or without one (a headless host) the
// platform's figures for an 8-point font, 6 x 13 pixels at 96 dpi, scaled with the point size.
Rect MapDialogRect(HWND dialog, const Rect& dialogUnits);

// The dialog base units of a template's font: average character width and character height,
// in pixels. A front end that draws dialogs with real fonts sets a measure, so the rectangles
// the runtime gives every control are those its widgets take; null goes back to the fixed
// figures. The measure may answer nullopt (the fixed figures are used) and must be safe to call
// from any thread that builds dialogs.
struct DialogBaseUnits {
    int x = 6;
    int y = 13;
    bool operator==(const DialogBaseUnits&) const = default;
};
using DialogFontMeasure =
    std::function<std::optional<DialogBaseUnits>(const std::string& fontName, int pointSize)>;
void SetDialogFontMeasure(DialogFontMeasure measure);
// The base units a dialog was built with.
DialogBaseUnits DialogBaseUnitsOf(HWND dialog);

// The control that gets the keyboard focus when the dialog opens: the first control with a tab
// stop when WM_INITDIALOG answered TRUE, null when it answered FALSE (the procedure placed the
// focus itself) or the dialog has no tab stop.
HWND DialogInitialFocus(HWND dialog);

// Why the last DialogBoxParamA on this thread answered -1 ("" when it did not).
std::string LastDialogError();

// The screen: what top-level windows are centred on when they have no parent.
Rect ScreenRect();
void SetScreenRect(const Rect& screen);
// A window's rectangle in screen pixels (children are placed inside their parents).
Rect ScreenRectOf(HWND window);

}  // namespace tarnhost
