// The operating system's window services as far as plug-ins use them. On Windows this is the
// platform header itself; elsewhere the host runtime provides the same names and types.
#pragma once

#if defined(_WIN32)
#  include <windows.h>
#else

#include <cstdint>

#include "HostApi.h"

#define CALLBACK
#define WINAPI

typedef int BOOL;
typedef unsigned int UINT;
typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uintptr_t UINT_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::intptr_t INT_PTR;
typedef std::intptr_t LONG_PTR;
// Message parameters are as wide as a pointer, so an address can travel in one; the abort query in
// ImageFilter.h passes its BOOL that way.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void* LPVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD COLORREF;

#define TRUE 1
#define FALSE 0

// These structs are given no members here. They make each handle a pointer type of its own, so
// passing an HCURSOR where an HWND is expected does not compile.
struct HWND__;
struct HINSTANCE__;
struct HCURSOR__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef HCURSOR__* HCURSOR;

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// The cast goes through ULONG_PTR so that pointers are accepted as well as integers. For
// 0x00020001 this gives 1 and HIWORD gives 2.
#define LOWORD(l) ((WORD)(((ULONG_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((ULONG_PTR)(l)) >> 16) & 0xffff))
// Carries a 16-bit resource number in a string pointer that must not be dereferenced.
// IS_INTRESOURCE recognises it by the zero bits above the low 16.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

// Red takes the lowest byte: RGB(1, 2, 3) is 0x00030201. The BYTE casts keep the low 8 bits, so
// 256 turns into 0 instead of spilling into the next colour.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

// Module entry reasons.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Messages.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_USER 0x0400

// Button messages, states and command ids.
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BN_CLICKED 0
#define IDOK 1
#define IDCANCEL 2

// Predefined cursors.
#define IDC_ARROW MAKEINTRESOURCEA(32512)

extern "C" {
HOSTAPI INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                                       DLGPROC dialogProc, LPARAM initParam);
HOSTAPI BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HOSTAPI HWND WINAPI GetDlgItem(HWND dialog, int controlId);
HOSTAPI HWND WINAPI GetParent(HWND window);
HOSTAPI UINT WINAPI IsDlgButtonChecked(HWND dialog, int buttonId);
HOSTAPI LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HOSTAPI HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName);
HOSTAPI HCURSOR WINAPI SetCursor(HCURSOR cursor);
}

#endif
