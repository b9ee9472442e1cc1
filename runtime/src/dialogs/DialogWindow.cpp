// The dialog class: dialog windows built from templates, and the standard handling of the
// messages a dialog procedure leaves alone.
#include <algorithm>
#include <cmath>
#include <utility>

#include "dialogs/DialogWindow.h"

namespace tarnhost {
namespace detail {
namespace {

// Turns a dialog template into a window with its controls and answers the messages its procedure
// leaves alone. BuildDialog checks the classes, settles the base units and makes the dialog, then
// its controls; InitialiseDialog must follow, to send WM_INITDIALOG and show the window. State
// lives in a DialogData attached to the window during WM_CREATE. Its procedure, template and base
// units are set before the window exists and not changed here afterwards, so they are read without
// the mutex that guards the focus and end state.
constexpr UINT kWmSetFont = 0x0030;

// The data of the dialog BuildDialog is making on this thread, taken by its WM_CREATE.
thread_local std::shared_ptr<DialogData> t_building;

LRESULT CALLBACK DialogClassProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // Only BuildDialog hands over dialog data; a "#32770" made any other way (a template
        // naming the dialog class for a control, say) is a window without a dialog procedure.
        (void)lParam;
        // Taking the data empties the slot, so a second window of this class made meanwhile cannot
        // pick up the same dialog's state.
        if (auto data = std::exchange(t_building, nullptr)) SetWindowData(dialog, std::move(data));
        return 0;
    }
    // The shared pointer keeps the data alive through the call, even if the procedure destroys its
    // own window.
    auto data = DialogDataOf(dialog);
    INT_PTR answer = data && data->proc ? data->proc(dialog, message, wParam, lParam) : FALSE;
    if (answer) return answer;
    switch (message) {
    case WM_CLOSE:
        // Closing is turned into a Cancel command, so the procedure's IDCANCEL handling decides
        // what happens; nothing is destroyed here.
        SendMessageA(dialog, WM_COMMAND, IDCANCEL,
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        return DefWindowProc(dialog, message, wParam, lParam);
    default:
        return FALSE;
    }
}

const bool g_registered = RegisterWindowClass(kDialogClass, DialogClassProc);

std::mutex g_measureMutex;
DialogFontMeasure g_measure;

std::optional<DialogBaseUnits> Measured(const std::string& fontName, int pointSize) {
    DialogFontMeasure measure;
    {
        std::lock_guard lock(g_measureMutex);
        // Copied out so the callback runs unlocked; it may be slow or call SetDialogFontMeasure
        // itself.
        measure = g_measure;
    }
    if (!measure) return std::nullopt;
    auto units = measure(fontName, pointSize);
    // Units below one pixel would collapse the layout, so they count as no measurement and
    // BuildDialog scales by point size instead.
    if (units && (units->x < 1 || units->y < 1)) return std::nullopt;
    return units;
}

Rect ToPixels(const DialogData& d, int x, int y, int cx, int cy) {
    // The platform's MulDiv rounding.
    auto mul = [](int v, int base, int div) {
        // Halves round away from zero: with a base of 6, a width of 7 units is 7 * 6 / 4 = 10.5,
        // which gives 11 pixels, and -7 gives -11.
        return static_cast<int>(std::lround(static_cast<double>(v) * base / div));
    };
    return {mul(x, d.baseX, 4), mul(y, d.baseY, 8), mul(cx, d.baseX, 4), mul(cy, d.baseY, 8)};
}

}  // namespace

std::shared_ptr<DialogData> DialogDataOf(HWND dialog) {
    return WindowDataAs<DialogData>(dialog);
}

HWND BuildDialog(const DialogTemplate& t, HINSTANCE module, HWND parent, DLGPROC proc, bool modal,
                 std::string* error) {
    (void)g_registered;
    // All classes are checked before any window is made, so this failure leaves nothing to clean
    // up.
    for (const DialogItemTemplate& item : t.items) {
        if (!IsWindowClassRegistered(item.className)) {
            if (error)
                *error = "control " + std::to_string(item.id) + " needs the window class \"" +
                         item.className + "\", which is not registered";
            return nullptr;
        }
    }
    if (parent && !IsWindow(parent)) {
        if (error) *error = "the parent window does not exist";
        return nullptr;
    }
    auto data = std::make_shared<DialogData>();
    data->proc = proc;
    data->dialogTemplate = t;
    data->module = module;
    data->modal = modal;
    // A measured font wins. Otherwise the default 6 by 13, taken as 8 point, is scaled: 10 point
    // gives 7.5 and 16.25, rounded to 8 and 16. This must be settled before the first ToPixels
    // below.
    if (auto units = t.hasFont && t.pointSize > 0 ? Measured(t.fontName, t.pointSize) : std::nullopt) {
        data->baseX = units->x;
        data->baseY = units->y;
    } else if (t.hasFont && t.pointSize > 0 && t.pointSize != 8) {
        data->baseX = std::max(1, static_cast<int>(std::lround(6.0 * t.pointSize / 8)));
        data->baseY = std::max(1, static_cast<int>(std::lround(13.0 * t.pointSize / 8)));
    }

    WindowSpec spec;
    spec.className = kDialogClass;
    spec.text = t.caption;
    spec.style = t.style & ~ws::Visible;  // shown once initialised
    spec.parent = parent;
    spec.module = module;
    spec.rect = ToPixels(*data, t.x, t.y, t.cx, t.cy);
    if (parent && !(t.style & ws::Child)) {
        // A popup's coordinates are its owner's client area.
        Rect owner = ScreenRectOf(parent);
        spec.rect.x += owner.x;
        spec.rect.y += owner.y;
    }
    t_building = data;
    HWND dialog = CreateWindowFrom(spec);
    // Cleared even on failure; data left here would attach itself to the next window of this class
    // made on the thread.
    t_building = nullptr;
    if (!dialog) {
        if (error) *error = "the dialog window could not be made";
        return nullptr;
    }
    // Reaches the procedure before WM_INITDIALOG and before any control exists, so a procedure
    // must not rely on its own setup yet.
    if (t.hasFont) SendMessageA(dialog, kWmSetFont, 0, FALSE);
    for (const DialogItemTemplate& item : t.items) {
        WindowSpec c;
        c.className = item.className;
        c.text = item.text;
        c.id = item.id;
        c.style = item.style | ws::Child;
        c.parent = dialog;
        c.module = module;
        c.rect = ToPixels(*data, item.x, item.y, item.cx, item.cy);
        if (!CreateWindowFrom(c)) {
            if (error)
                *error = "control " + std::to_string(item.id) + " of class \"" + item.className +
                         "\" could not be made";
            // Gives up the half-built dialog, so a caller gets either every control or no dialog.
            DestroyWindow(dialog);
            return nullptr;
        }
    }
    return dialog;
}

void InitialiseDialog(HWND dialog, LPARAM param, bool show) {
    HWND firstTab = nullptr;
    // Takes the first tab stop in the order ChildWindows lists them; with none, WM_INITDIALOG gets
    // a null handle.
    for (HWND child : ChildWindows(dialog)) {
        if (WindowStyle(child) & ws::TabStop) {
            firstTab = child;
            break;
        }
    }
    const INT_PTR answer = SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), param);
    // Looked up only now, as the procedure may have destroyed the dialog while handling
    // WM_INITDIALOG.
    if (auto data = DialogDataOf(dialog)) {
        std::lock_guard lock(data->mutex);
        // A nonzero answer accepts the proposed control; zero means the procedure chose the focus
        // itself, so none is recorded.
        data->initialFocus = answer ? firstTab : nullptr;
    }
    if (show && IsWindow(dialog)) ShowWindow(dialog, true);
}

}  // namespace detail

HWND CreateDialogFromTemplate(const DialogTemplate& t, HINSTANCE module, HWND parent, DLGPROC proc,
                              LPARAM param, std::string* error) {
    HWND dialog = detail::BuildDialog(t, module, parent, proc, false, error);
    // BuildDialog strips the visible style, so the template's own flag decides here whether to
    // show the window.
    if (dialog) detail::InitialiseDialog(dialog, param, (t.style & ws::Visible) != 0);
    // The procedure may destroy the dialog during initialisation. The result is then null, and
    // this function writes no *error for it.
    return IsWindow(dialog) ? dialog : nullptr;
}

HWND CreateDialogFromModule(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc,
                            LPARAM param, std::string* error) {
    auto t = LoadDialogTemplate(module, templateName, error);
    if (!t) return nullptr;
    return CreateDialogFromTemplate(*t, module, parent, proc, param, error);
}

bool IsDialog(HWND window) { return detail::DialogDataOf(window) != nullptr; }

std::optional<DialogTemplate> DialogTemplateOf(HWND dialog) {
    auto data = detail::DialogDataOf(dialog);
    if (!data) return std::nullopt;
    return data->dialogTemplate;
}

bool IsModalDialogRunning(HWND dialog) {
    auto data = detail::DialogDataOf(dialog);
    if (!data) return false;
    std::lock_guard lock(data->mutex);
    // True from the moment a modal dialog is built until its end is recorded, which comes before
    // its window is destroyed.
    return data->modal && !data->ended;
}

// Affects only dialogs built from now on; existing ones keep their base units. An empty function
// brings back scaling by point size.
void SetDialogFontMeasure(DialogFontMeasure measure) {
    std::lock_guard lock(detail::g_measureMutex);
    detail::g_measure = std::move(measure);
}

DialogBaseUnits DialogBaseUnitsOf(HWND dialog) {
    auto data = detail::DialogDataOf(dialog);
    if (!data) return {};
    return {data->baseX, data->baseY};
}

HWND DialogInitialFocus(HWND dialog) {
    auto data = detail::DialogDataOf(dialog);
    if (!data) return nullptr;
    std::lock_guard lock(data->mutex);
    // The recorded control may have been destroyed since, so the handle is checked before it is
    // given out.
    return IsWindow(data->initialFocus) ? data->initialFocus : nullptr;
}

Rect MapDialogRect(HWND dialog, const Rect& du) {
    auto data = detail::DialogDataOf(dialog);
    if (!data) return {};
    // Uses the same units and rounding as the controls' own layout, so mapped rectangles line up
    // with them.
    return detail::ToPixels(*data, du.x, du.y, du.width, du.height);
}

}  // namespace tarnhost
