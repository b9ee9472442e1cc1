/*
 * Registers window classes under the runtime's own module and gives the custom controls their
 * common services: checking a window's class, notifying the parent and linking an edit to its
 * spinner. The link is a window property stored on the edit itself, so no table of pairs is kept
 * here.
 */
#include "win32/ControlWindows.h"

#include <new>

namespace tarnhost::win32 {
namespace {

constexpr const char* kLinkedSpinnerProperty = "TarnhostLinkedSpinner";

}  // namespace

HINSTANCE RuntimeModule() {
    HMODULE module = nullptr;
    // Finds the module from the address of a function inside it. The reference count stays
    // unchanged, so callers have nothing to free.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&RuntimeModule), &module);
    return module;
}

void RegisterWindowClass(const char* name, WNDPROC proc, UINT style, int extraBytes) {
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.style = style;
    c.lpfnWndProc = proc;
    c.cbWndExtra = extraBytes;
    c.hInstance = RuntimeModule();
    c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = name;
    RegisterClassExA(&c);  // fails only with ERROR_CLASS_ALREADY_EXISTS once registered
}

void RegisterControlClass(const char* name, WNDPROC proc, int extraBytes) {
    RegisterWindowClass(name, proc, CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, extraBytes);
}

bool IsOfClass(HWND window, const char* name) {
    if (window == nullptr || !IsWindow(window)) return false;
    char buffer[64] = {};
    if (GetClassNameA(window, buffer, sizeof buffer) == 0) return false;
    // Ignores case, as Windows does for class names. The buffer holds 63 characters and the
    // terminator, so a longer name would never match.
    return lstrcmpiA(buffer, name) == 0;
}

void NotifyParent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (parent == nullptr) return;
    const WPARAM wParam = MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code);
    SendMessageA(parent, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(control));
}

HWND LinkedSpinner(HWND edit) {
    return edit != nullptr ? static_cast<HWND>(GetPropA(edit, kLinkedSpinnerProperty)) : nullptr;
}

void SetLinkedSpinner(HWND edit, HWND spinner) {
    if (edit == nullptr) return;
    // A null spinner removes the link, after which LinkedSpinner answers null.
    if (spinner != nullptr) SetPropA(edit, kLinkedSpinnerProperty, spinner);
    else RemovePropA(edit, kLinkedSpinnerProperty);
}

}  // namespace tarnhost::win32
