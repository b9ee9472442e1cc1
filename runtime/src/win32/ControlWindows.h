// What the window classes of the Windows layer share: the module that owns them and their
// registration; for the custom controls, their per-window state (held in the window's extra
// bytes, made at WM_NCCREATE and freed at WM_NCDESTROY), the notification to the parent, and
// telling a control of a class from any other window.
#pragma once

#include <windows.h>

#include <string>

#include "CustomControls.h"

namespace tarnhost::win32 {

// tarnhost.dll itself, the owner of the window classes it registers.
HINSTANCE RuntimeModule();

// Registers a window class of tarnhost.dll's with the system's arrow cursor and button face
// background. Registering again is harmless.
void RegisterWindowClass(const char* name, WNDPROC proc, UINT style, int extraBytes);

// Registers a custom control class for every module of the process (the plug-in's dialog
// templates name it; the class belongs to tarnhost.dll). Registering again is harmless.
void RegisterControlClass(const char* name, WNDPROC proc, int extraBytes = sizeof(LONG_PTR));

// Whether `window` is a live window of class `name`.
bool IsOfClass(HWND window, const char* name);

template <class T>
T* StateOf(HWND window) {
    return reinterpret_cast<T*>(GetWindowLongPtrA(window, 0));
}

// WM_NCCREATE / WM_NCDESTROY handling of a class whose state is a T.
template <class T>
bool MakeState(HWND window) {
    T* state = new (std::nothrow) T;
    if (state == nullptr) return false;
    SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(state));
    return true;
}
template <class T>
void FreeState(HWND window) {
    delete StateOf<T>(window);
    SetWindowLongPtrA(window, 0, 0);
}

// WM_COMMAND to the control's parent: its id in the low word, `code` in the high word, the
// control in lParam (the same notifications as the Linux runtime's controls).
void NotifyParent(HWND control, WORD code);

// The spinner side of a linked edit (Spinner.cpp): the user entered `value` in the edit.
bool SpinnerValueEntered(HWND spinner, double value);
// The spinner an edit is linked to, or null.
HWND LinkedSpinner(HWND edit);
void SetLinkedSpinner(HWND edit, HWND spinner);

LRESULT CALLBACK SpinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ColorSwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Registers "CustEdit" over the system's edit class.
void RegisterCustEditClass();

}  // namespace tarnhost::win32
