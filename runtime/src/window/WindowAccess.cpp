// Reading and changing a live window, and the default handling of messages.
#include <algorithm>
#include <cstring>
#include <utility>

#include "util/NoThrow.h"
#include "window/WindowModel.h"

namespace tarnhost {

using detail::FindWindow;

namespace {

// Runs `read` on the record under its lock, or answers `fallback` for a stale handle.
template <class T, class F>
T Read(HWND window, T fallback, F read) {
    auto record = FindWindow(window);
    if (!record) return fallback;
    std::lock_guard lock(record->mutex);
    // The result is returned by value, so strings, vectors and shared pointers are copied before
    // the lock is released.
    return read(*record);
}

// Runs `change` under the lock; tells the observers when it reports a change.
template <class F>
bool Change(HWND window, WindowChange what, F change) {
    // The answer says whether the window exists, not whether anything changed: setting an equal
    // value gives true and tells no observer.
    auto record = FindWindow(window);
    if (!record) return false;
    bool changed;
    {
        std::lock_guard lock(record->mutex);
        changed = change(*record);
    }
    // Sent after the lock is released, so an observer can read the same window without blocking on
    // its mutex.
    if (changed) NotifyWindowChanged(window, what);
    return true;
}

}  // namespace

// Handles the text messages on the record itself and answers 0 to others. A window procedure that
// passes WM_SETTEXT on to it gets the text stored and the observers told.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        std::string value = text ? text : "";
        return Change(window, WindowChange::Text, [&](detail::WindowRecord& w) {
                   if (w.text == value) return false;
                   w.text = std::move(value);
                   return true;
               })
                   ? TRUE
                   : FALSE;
    }
    case WM_GETTEXT: {
        // wParam: buffer size in chars including the terminator; answers the chars copied.
        char* buffer = reinterpret_cast<char*>(lParam);
        // Size 0 must be turned away here, since wParam - 1 below would wrap round to a huge
        // number.
        if (!buffer || wParam == 0) return 0;
        std::string text = WindowText(window);
        // One place is kept for the terminator: "Hello" with wParam 4 copies "Hel", ends it and
        // answers 3.
        std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    // Counts chars without the terminator, so a buffer for WM_GETTEXT needs one more.
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(WindowText(window).size());
    default:
        (void)wParam;
        return 0;
    }
}

std::string WindowClassName(HWND window) {
    return Read(window, std::string(), [](auto& w) { return w.className; });
}

std::string WindowText(HWND window) {
    return Read(window, std::string(), [](auto& w) { return w.text; });
}

// Goes through the window's procedure rather than straight to the record, so a control can react
// to its new text. True means the window existed; the procedure's answer is dropped.
bool SetWindowText(HWND window, std::string_view text) {
    if (!IsWindow(window)) return false;
    // The message carries a bare pointer, and a string_view need not end in a null, so a
    // terminated copy is made that lives through the call.
    std::string value(text);
    SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
    return true;
}

int WindowId(HWND window) {
    return Read(window, 0, [](auto& w) { return w.id; });
}

DWORD WindowStyle(HWND window) {
    return Read(window, DWORD{0}, [](auto& w) { return w.style; });
}

bool SetWindowStyle(HWND window, DWORD style) {
    return Change(window, WindowChange::Style, [&](detail::WindowRecord& w) {
        if (w.style == style) return false;
        w.style = style;
        return true;
    });
}

Rect WindowRect(HWND window) {
    return Read(window, Rect{}, [](auto& w) { return w.rect; });
}

bool SetWindowRect(HWND window, const Rect& rect) {
    return Change(window, WindowChange::Rect, [&](detail::WindowRecord& w) {
        if (w.rect == rect) return false;
        w.rect = rect;
        return true;
    });
}

HINSTANCE WindowModule(HWND window) {
    auto record = FindWindow(window);
    // Read without the record's lock, so `module` must not be changed while other threads can find
    // the record; the same holds for `proc` in SendMessageA and `parent` in GetParent.
    return record ? record->module : nullptr;
}

std::vector<HWND> ChildWindows(HWND window) {
    return Read(window, std::vector<HWND>(), [](auto& w) { return w.children; });
}

// Searches direct children only, and the first in list order wins when ids repeat. It walks a copy
// of the list, so the parent's lock is not held while each child's is taken.
HWND FindChild(HWND parent, int id) {
    for (HWND child : ChildWindows(parent))
        if (WindowId(child) == id) return child;
    return nullptr;
}

bool IsWindowEnabled(HWND window) {
    return Read(window, false, [](auto& w) { return w.enabled; });
}

// Answers whether the window was enabled before, unlike the other setters here: disabling an
// enabled window gives true. A stale handle gives false.
bool EnableWindow(HWND window, bool enable) {
    bool before = false;
    Change(window, WindowChange::Enabled, [&](detail::WindowRecord& w) {
        before = w.enabled;
        if (w.enabled == enable) return false;
        w.enabled = enable;
        // The style bit is kept in step with the flag, so WindowStyle and IsWindowEnabled agree
        // after this call.
        if (enable) w.style &= ~ws::Disabled;
        else w.style |= ws::Disabled;
        return true;
    });
    return before;
}

bool IsWindowVisible(HWND window) {
    return Read(window, false, [](auto& w) { return w.visible; });
}

// True means the window exists; the former visibility is not reported. The flag and the
// ws::Visible bit change together under one lock.
bool ShowWindow(HWND window, bool show) {
    return Change(window, WindowChange::Visible, [&](detail::WindowRecord& w) {
        if (w.visible == show) return false;
        w.visible = show;
        if (show) w.style |= ws::Visible;
        else w.style &= ~ws::Visible;
        return true;
    });
}

bool SetWindowData(HWND window, std::shared_ptr<WindowData> data) {
    auto record = FindWindow(window);
    if (!record) return false;
    // Takes over the replaced data so that its destructor, which may use this window again, runs
    // once the mutex is free.
    std::shared_ptr<WindowData> old;
    {
        std::lock_guard lock(record->mutex);
        old = std::exchange(record->data, std::move(data));
    }
    return true;  // `old` goes outside the lock
}

std::shared_ptr<WindowData> GetWindowData(HWND window) {
    return Read(window, std::shared_ptr<WindowData>(), [](auto& w) { return w.data; });
}

// Does not go through Change, so observers are not told about a new user value.
bool SetWindowUserValue(HWND window, LONG_PTR value) {
    auto record = FindWindow(window);
    if (!record) return false;
    std::lock_guard lock(record->mutex);
    record->userValue = value;
    return true;
}

LONG_PTR WindowUserValue(HWND window) {
    return Read(window, LONG_PTR{0}, [](auto& w) { return w.userValue; });
}

}  // namespace tarnhost

// ---- The platform's window services ---------------------------------------------------------

extern "C" {

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return tarnhost::NoThrow<LRESULT>(0, [&]() -> LRESULT {
        auto record = tarnhost::detail::FindWindow(window);
        if (!record) return 0;
        // No lock is held while the procedure runs: it may send messages of its own, and the
        // record stays alive through `record` even if the window is destroyed meanwhile.
        return record->proc(window, message, wParam, lParam);
    });
}

HWND WINAPI GetDlgItem(HWND dialog, int controlId) {
    return tarnhost::NoThrow<HWND>(nullptr, [&]() -> HWND { return tarnhost::FindChild(dialog, controlId); });
}

HWND WINAPI GetParent(HWND window) {
    return tarnhost::NoThrow<HWND>(nullptr, [&]() -> HWND {
        auto record = tarnhost::detail::FindWindow(window);
        // The stored handle may outlive the parent window, so a parent that is gone is answered as
        // null.
        if (!record || !tarnhost::IsWindow(record->parent)) return nullptr;
        return record->parent;
    });
}

// Asks the control itself with BM_GETCHECK, so the answer is whatever its procedure returns; a
// missing button counts as unchecked.
UINT WINAPI IsDlgButtonChecked(HWND dialog, int buttonId) {
    return tarnhost::NoThrow<UINT>(BST_UNCHECKED, [&]() -> UINT {
        HWND button = GetDlgItem(dialog, buttonId);
        if (!button) return BST_UNCHECKED;
        return static_cast<UINT>(SendMessageA(button, BM_GETCHECK, 0, 0));
    });
}

}  // extern "C"
