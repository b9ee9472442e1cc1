// The host's "CustEdit": a window holding one system edit control. On Enter, or when the edit
// loses the focus, it hands its number to the spinner linked to it (kept within the spinner's
// limits; text that is not a number puts the spinner's value back), or, unlinked, tells its
// parent with CC_EDIT_CHANGE. The inner edit's own notifications (EN_CHANGE, ...) stay inside,
// so the parent hears the same messages as from the Linux runtime's CustEdit. Its text is the
// inner edit's: WM_SETTEXT and WM_GETTEXT go through.
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "util/NoThrow.h"
#include "win32/ControlWindows.h"

namespace tarnhost::win32 {
namespace {

constexpr int kInnerId = 1;
WNDPROC g_systemEditProc = nullptr;  // the inner edits' own procedure, kept to call on

HWND Inner(HWND custEdit) { return GetDlgItem(custEdit, kInnerId); }

bool ParseNumber(const std::string& text, double& value) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    const std::size_t end = text.find_last_not_of(" \t");
    const std::string s = text.substr(start, end - start + 1);
    char* stop = nullptr;
    value = std::strtod(s.c_str(), &stop);
    return stop != s.c_str() && *stop == '\0' && std::isfinite(value);
}

void Commit(HWND custEdit) {
    char buffer[128] = {};
    GetWindowTextA(custEdit, buffer, sizeof buffer);
    HWND spinner = LinkedSpinner(custEdit);
    if (spinner == nullptr) {
        NotifyParent(custEdit, CC_EDIT_CHANGE);
        return;
    }
    double value = 0;
    if (!ParseNumber(buffer, value) || !SpinnerValueEntered(spinner, value)) {
        // Refused: show the spinner's value again.
        if (ISpinnerControl* s = GetISpinner(spinner)) {
            s->SetValue(s->GetFVal(), FALSE);
            ReleaseISpinner(s);
        }
    }
}

// The inner edit: Enter and the loss of focus confirm the number.
LRESULT CALLBACK InnerProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    return tarnhost::NoThrow<LRESULT>(0, [&]() -> LRESULT {
        switch (message) {
        case WM_GETDLGCODE:
            // Enter is the edit's (it confirms the number), not the dialog's default button.
            if (lParam != 0 && reinterpret_cast<const MSG*>(lParam)->message == WM_KEYDOWN &&
                reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN)
                return DLGC_WANTALLKEYS | CallWindowProcA(g_systemEditProc, edit, message, wParam, lParam);
            break;
        case WM_CHAR:
            if (wParam == VK_RETURN) {
                Commit(GetParent(edit));
                return 0;
            }
            break;
        case WM_KILLFOCUS:
            Commit(GetParent(edit));
            break;
        default:
            break;
        }
        return CallWindowProcA(g_systemEditProc, edit, message, wParam, lParam);
    });
}

LRESULT CALLBACK CustEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return tarnhost::NoThrow<LRESULT>(0, [&]() -> LRESULT {
        switch (message) {
        case WM_CREATE: {
            RECT r{};
            GetClientRect(window, &r);
            HWND inner = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, r.right, r.bottom,
                                         window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kInnerId)),
                                         reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)), nullptr);
            if (inner == nullptr) return -1;
            const auto previous = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(inner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&InnerProc)));
            if (g_systemEditProc == nullptr) g_systemEditProc = previous;
            return 0;
        }
        case WM_SIZE:
            MoveWindow(Inner(window), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return 0;
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
        case WM_SETFONT:
        case WM_GETFONT:
        case WM_CHAR:
            if (message == WM_CHAR && wParam == VK_RETURN) {
                Commit(window);
                return 0;
            }
            return SendMessageA(Inner(window), message, wParam, lParam);
        case WM_SETFOCUS:
            SetFocus(Inner(window));
            return 0;
        case WM_ENABLE:
            EnableWindow(Inner(window), static_cast<BOOL>(wParam));
            return 0;
        case WM_COMMAND:
            return 0;  // the inner edit's notifications are not the parent's business
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
            return SendMessageA(GetParent(window), message, wParam, lParam);  // the dialog's colours
        default:
            break;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    });
}

}  // namespace

void RegisterCustEditClass() { RegisterControlClass(CUSTEDIT_CLASS, CustEditProc); }

}  // namespace tarnhost::win32
