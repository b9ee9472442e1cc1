// The runtime's window model, as host applications and the runtime's own controls and dialogs
// see it.
//
// A window is a handle (HWND) to a record kept by the runtime: class, procedure, text, control
// id, style, rectangle, parent and children, enabled and visible state, and per-window data for
// the class that runs it. Handles are never reused while the runtime is loaded, and every call
// checks its handle first: a stale or made-up handle is answered with a failure value (null,
// FALSE, 0, empty) and never dereferenced.
//
// The model knows nothing about how windows are shown. A front end (for example a desktop
// shell that shows the model in real windows) watches it through WindowObserver; tests and
// command-line hosts run it headless. Messages are delivered synchronously with SendMessageA
// (host/win32.h): the target's procedure runs on the caller's thread and its answer is returned.
//
// Thread safety: every call may be made from several threads at once. Calls on distinct
// windows do not interfere; no runtime lock is held while a window procedure or an observer
// runs, so procedures may call back into the model freely.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32.h"

namespace tarnhost {

// Window styles, with the platform's values (templates carry them as they are).
namespace ws {
inline constexpr DWORD Overlapped = 0x00000000u;
inline constexpr DWORD Popup = 0x80000000u;
inline constexpr DWORD Child = 0x40000000u;
inline constexpr DWORD Visible = 0x10000000u;
inline constexpr DWORD Disabled = 0x08000000u;
inline constexpr DWORD Caption = 0x00C00000u;
inline constexpr DWORD Border = 0x00800000u;
inline constexpr DWORD SysMenu = 0x00080000u;
inline constexpr DWORD Group = 0x00020000u;
inline constexpr DWORD TabStop = 0x00010000u;
}  // namespace ws

// A rectangle in the units of its window's parent (pixels), origin at the top left.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// What to create. When `proc` is set it runs the window instead of its class's procedure
// (a host window with a procedure of its own needs no registered class).
struct WindowSpec {
    std::string className{};
    std::string text{};
    int id = 0;
    DWORD style = 0;
    Rect rect{};
    HWND parent = nullptr;
    HINSTANCE module = nullptr;
    WNDPROC proc = nullptr;
    LPARAM createParam = 0;  // handed on to WM_CREATE inside the spec
};

// Per-window data of a window class's own implementation (a spinner's value, a dialog's end
// code). Shared so that a procedure still running keeps it alive while the window goes away.
class WindowData {
public:
    virtual ~WindowData();
};

// ---- Window classes -------------------------------------------------------------------------

// Registers class `name` (compared without regard to case) run by `proc`. Answers false when
// the name is empty, the procedure null, or the name already registered (the old one stays).
bool RegisterWindowClass(std::string_view name, WNDPROC proc);
bool UnregisterWindowClass(std::string_view name);
// The procedure of a registered class, or null.
WNDPROC FindWindowClass(std::string_view name);
bool IsWindowClassRegistered(std::string_view name);

// ---- Creating and destroying ----------------------------------------------------------------

// Creates a window and sends it WM_CREATE (lParam: the address of `spec`). Answers null when the
// class is not registered (and no procedure is given), the parent is not a live window, or the
// procedure answers -1 to WM_CREATE. Children are kept in creation order.
HWND CreateWindowFrom(const WindowSpec& spec);
// A top-level window run by `proc`: what a host application hands a filter as its window.
HWND CreateHostWindow(WNDPROC proc, std::string_view title = {});
// Sends WM_DESTROY to the window, then destroys its children the same way (first to last),
// then forgets it. Destroying a window that is already being destroyed does nothing more.
BOOL DestroyWindow(HWND window);
bool IsWindow(HWND window);
// Windows currently alive (for leak checks in tests and front ends).
std::size_t LiveWindowCount();

// The default handling of a message: WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH; 0 otherwise.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Reading and changing a window ----------------------------------------------------------

std::string WindowClassName(HWND window);
std::string WindowText(HWND window);
// Sends WM_SETTEXT, so the window's class sees the change.
bool SetWindowText(HWND window, std::string_view text);
int WindowId(HWND window);
DWORD WindowStyle(HWND window);
bool SetWindowStyle(HWND window, DWORD style);
Rect WindowRect(HWND window);
bool SetWindowRect(HWND window, const Rect& rect);
HINSTANCE WindowModule(HWND window);
std::vector<HWND> ChildWindows(HWND window);
// The first child with control id `id` (the platform's GetDlgItem), or null.
HWND FindChild(HWND parent, int id);
bool IsWindowEnabled(HWND window);
// Answers whether the window was enabled before.
bool EnableWindow(HWND window, bool enable);
bool IsWindowVisible(HWND window);
bool ShowWindow(HWND window, bool show);

// Per-window data for the window's class (see WindowData); null when unset or stale.
bool SetWindowData(HWND window, std::shared_ptr<WindowData> data);
std::shared_ptr<WindowData> GetWindowData(HWND window);
template <class T>
std::shared_ptr<T> WindowDataAs(HWND window) {
    return std::dynamic_pointer_cast<T>(GetWindowData(window));
}
// One free value per window for host applications (the platform's user-data slot).
bool SetWindowUserValue(HWND window, LONG_PTR value);
LONG_PTR WindowUserValue(HWND window);

// ---- Watching the model ---------------------------------------------------------------------

enum class WindowChange {
    Text,     // the window's text
    Enabled,  // enabled or greyed
    Visible,  // shown or hidden
    Rect,     // moved or resized
    Style,    // style bits
    State,    // the class's own state: a check mark, a spinner's value, a swatch's colour
};

// Told about every window on the thread that made the change, after the change. Observers
// must not assume which thread that is.
class WindowObserver {
public:
    virtual ~WindowObserver();
    virtual void WindowCreated(HWND window) { (void)window; }
    // Before the window is forgotten: it can still be read.
    virtual void WindowDestroyed(HWND window) { (void)window; }
    virtual void WindowChanged(HWND window, WindowChange what) {
        (void)window;
        (void)what;
    }
};

// An observer is told of changes made after AddWindowObserver returns. RemoveWindowObserver
// does not wait for a notification another thread is delivering at that moment: keep the
// observer alive until such threads are done.
void AddWindowObserver(WindowObserver* observer);
void RemoveWindowObserver(WindowObserver* observer);
// For window classes whose own state changed (WindowChange::State and the like).
void NotifyWindowChanged(HWND window, WindowChange what);

// ---- Cursor ---------------------------------------------------------------------------------

// The predefined arrow cursor (what LoadCursorA(nullptr, IDC_ARROW) answers).
HCURSOR ArrowCursor();
// The cursor last set with SetCursor (null before any).
HCURSOR CurrentCursor();

// ---- Custom controls ------------------------------------------------------------------------

// How often InitCustomControls has been called since the runtime was loaded, and with which
// module handle last.
std::uint64_t InitCustomControlsCount();
HINSTANCE LastInitCustomControlsModule();

}  // namespace tarnhost
