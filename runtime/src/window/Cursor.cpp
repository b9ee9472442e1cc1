// The predefined cursors and the current cursor.
#include <atomic>

#include "tarnhost/Windows.h"
#include "util/NoThrow.h"

namespace tarnhost {
namespace {

// A cursor is only a token here; the front end decides what it looks like.
struct CursorToken {
    int resourceId;
};
const CursorToken kArrow{32512};

std::atomic<HCURSOR> g_current{nullptr};

HCURSOR AsHandle(const CursorToken& token) {
    return reinterpret_cast<HCURSOR>(const_cast<CursorToken*>(&token));
}

}  // namespace

HCURSOR ArrowCursor() { return AsHandle(kArrow); }
HCURSOR CurrentCursor() { return g_current.load(); }

}  // namespace tarnhost

extern "C" {

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
    return tarnhost::NoThrow<HCURSOR>(nullptr, [&]() -> HCURSOR {
        // Only the system's own cursors exist; a module has none of its own.
        if (instance != nullptr || !IS_INTRESOURCE(cursorName)) return nullptr;
        if (reinterpret_cast<ULONG_PTR>(cursorName) == 32512) return tarnhost::ArrowCursor();
        return nullptr;
    });
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) { return tarnhost::g_current.exchange(cursor); }

}  // extern "C"
