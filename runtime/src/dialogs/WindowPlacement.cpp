// The screen, screen rectangles and CenterWindow.
#include <mutex>

#include "CustomControls.h"
#include "tarnhost/Dialogs.h"
#include "util/NoThrow.h"

namespace tarnhost {
namespace {

std::mutex g_screenMutex;
Rect g_screen{0, 0, 1920, 1080};

}  // namespace

Rect ScreenRect() {
    std::lock_guard lock(g_screenMutex);
    return g_screen;
}

void SetScreenRect(const Rect& screen) {
    std::lock_guard lock(g_screenMutex);
    g_screen = screen;
}

Rect ScreenRectOf(HWND window) {
    Rect r = WindowRect(window);
    // A child's rectangle is inside its parent's; a popup's is on the screen already.
    for (HWND w = window; w && (WindowStyle(w) & ws::Child);) {
        w = GetParent(w);
        if (!w) break;
        Rect p = WindowRect(w);
        r.x += p.x;
        r.y += p.y;
    }
    return r;
}

}  // namespace tarnhost

void CenterWindow(HWND window, HWND parent) {
    tarnhost::NoThrow([&] {
        using namespace tarnhost;
        if (!IsWindow(window)) return;
        Rect area = IsWindow(parent) ? ScreenRectOf(parent) : ScreenRect();
        Rect r = WindowRect(window);
        int x = area.x + (area.width - r.width) / 2;
        int y = area.y + (area.height - r.height) / 2;
        if (WindowStyle(window) & ws::Child) {
            // Back into the coordinates of the window's own parent.
            Rect own = ScreenRectOf(GetParent(window));
            x -= own.x;
            y -= own.y;
        }
        SetWindowRect(window, {x, y, r.width, r.height});
    });
}
