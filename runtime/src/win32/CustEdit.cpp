// The host's "CustEdit": the system's edit control, which on Enter or when it loses the focus
// hands its number to the spinner linked to it (kept within the spinner's limits; text that is
// not a number puts the spinner's value back), or, unlinked, tells its parent with
// CC_EDIT_CHANGE.
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "util/NoThrow.h"
#include "win32/ControlWindows.h"

namespace tarnhost::win32 {
namespace {

WNDPROC g_systemEditProc = nullptr;
int g_systemEditExtra = 0;

bool ParseNumber(const std::string& text, double& value) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    std::size_t end = text.find_last_not_of(" \t");
    const std::string s = text.substr(start, end - start + 1);
    char* stop = nullptr;
    value = std::strtod(s.c_str(), &stop);
    return stop != s.c_str() && *stop == '\0' && std::isfinite(value);
}

void Commit(HWND edit) {
    char buffer[128] = {};
    GetWindowTextA(edit, buffer, sizeof buffer);
    HWND spinner = LinkedSpinner(edit);
    if (spinner == nullptr) {
        NotifyParent(edit, CC_EDIT_CHANGE);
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

LRESULT CALLBACK CustEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return tarnhost::NoThrow<LRESULT>(0, [&]() -> LRESULT {
        switch (message) {
        case WM_GETDLGCODE:
            // Enter is the edit's (it confirms the number), not the dialog's default button.
            if (lParam != 0 && reinterpret_cast<const MSG*>(lParam)->message == WM_KEYDOWN &&
                reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN)
                return DLGC_WANTALLKEYS | CallWindowProcA(g_systemEditProc, window, message, wParam, lParam);
            break;
        case WM_CHAR:
            if (wParam == VK_RETURN) {
                Commit(window);
                return 0;
            }
            break;
        case WM_KILLFOCUS:
            Commit(window);
            break;
        default:
            break;
        }
        return CallWindowProcA(g_systemEditProc, window, message, wParam, lParam);
    });
}

}  // namespace

void RegisterCustEditClass() {
    WNDCLASSEXA edit{};
    edit.cbSize = sizeof edit;
    if (!GetClassInfoExA(nullptr, "EDIT", &edit)) return;
    g_systemEditProc = edit.lpfnWndProc;
    g_systemEditExtra = edit.cbWndExtra;
    RegisterControlClass(CUSTEDIT_CLASS, CustEditProc, g_systemEditExtra);
}

}  // namespace tarnhost::win32
