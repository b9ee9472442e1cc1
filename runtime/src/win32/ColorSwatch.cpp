// The host's "ColorSwatch" as a real window class: a colour shown as a filled square; a click
// opens the system's colour picker, and a colour picked there is the swatch's and tells the
// parent with CC_COLOR_CHANGE. Its plug-in interface is IColorSwatch.
#include <windows.h>
#include <commdlg.h>

#include <new>
#include <string>

#include "util/NoThrow.h"
#include "win32/ControlWindows.h"

IColorSwatch::~IColorSwatch() = default;

namespace tarnhost::win32 {
namespace {

struct SwatchState {
    COLORREF color = 0;
    std::string name;
};

void Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    const SwatchState* s = StateOf<SwatchState>(window);
    // A window without state is painted black. The brush belongs to this call, so it is deleted
    // below; otherwise every repaint would leak a GDI object.
    HBRUSH fill = CreateSolidBrush(s != nullptr ? s->color : 0);
    FillRect(dc, &r, fill);
    DeleteObject(fill);
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
    EndPaint(window, &ps);
}

// Returns the colour held before, or 0 when the window has no state, which a caller cannot tell
// from black.
COLORREF Store(HWND swatch, COLORREF color, bool notify) {
    SwatchState* s = StateOf<SwatchState>(swatch);
    if (s == nullptr) return 0;
    const COLORREF old = s->color;
    // Keeps the red, green and blue bytes and clears the top one: 0xFF336699 is stored as
    // 0x00336699.
    s->color = color & 0x00FFFFFFu;
    InvalidateRect(swatch, nullptr, TRUE);
    // Sent last because the parent's handler runs before this returns: it can already read the new
    // colour, and the state is not touched afterwards.
    if (notify) NotifyParent(swatch, CC_COLOR_CHANGE);
    return old;
}

void Pick(HWND swatch) {
    SwatchState* s = StateOf<SwatchState>(swatch);
    if (s == nullptr || !IsWindowEnabled(swatch)) return;
    // Static, so the custom colours a user mixes last until the process ends and are shared by all
    // swatches.
    static COLORREF custom[16] = {};
    CHOOSECOLORA c{};
    c.lStructSize = sizeof c;
    c.hwndOwner = swatch;
    c.rgbResult = s->color;
    c.lpCustColors = custom;
    c.Flags = CC_RGBINIT | CC_FULLOPEN;
    // Cancelling gives zero and leaves the colour alone. The dialog runs its own message loop, so
    // Store looks the state up again instead of relying on the pointer fetched above.
    if (ChooseColorA(&c)) Store(swatch, c.rgbResult, true);
}

// Holds only the window handle, never the state. Each call checks the window's class again, so an
// interface that outlives its window answers 0 instead of reaching freed state.
class Swatch final : public IColorSwatch {
public:
    explicit Swatch(HWND window) : window_(window) {}
    COLORREF GetColor() override {
        const SwatchState* s = IsOfClass(window_, COLORSWATCH_CLASS) ? StateOf<SwatchState>(window_) : nullptr;
        return s != nullptr ? s->color : 0;
    }
    COLORREF SetColor(COLORREF color, BOOL notify) override {
        return IsOfClass(window_, COLORSWATCH_CLASS) ? Store(window_, color, notify != FALSE) : 0;
    }

private:
    HWND window_;
};

}  // namespace

LRESULT CALLBACK ColorSwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return tarnhost::NoThrow<LRESULT>(0, [&]() -> LRESULT {
        switch (message) {
        case WM_NCCREATE:
            // FALSE here makes the creation of the window fail. On success the message still goes
            // on to DefWindowProcA.
            if (!MakeState<SwatchState>(window)) return FALSE;
            break;
        case WM_NCDESTROY:
            FreeState<SwatchState>(window);
            break;
        case WM_PAINT:
            Paint(window);
            return 0;
        case WM_LBUTTONUP:
            Pick(window);
            return 0;
        default:
            break;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    });
}

}  // namespace tarnhost::win32

IColorSwatch* GetIColorSwatch(HWND swatch, COLORREF color, const char* name) {
    return tarnhost::NoThrow<IColorSwatch*>(nullptr, [&]() -> IColorSwatch* {
        using namespace tarnhost::win32;
        if (!IsOfClass(swatch, COLORSWATCH_CLASS)) return nullptr;
        auto* face = new (std::nothrow) Swatch(swatch);
        if (face == nullptr) return nullptr;
        // The starting colour is set without a notification, so the parent gets no CC_COLOR_CHANGE
        // for it.
        Store(swatch, color, false);
        if (SwatchState* s = StateOf<SwatchState>(swatch)) s->name = name != nullptr ? name : "";
        return face;
    });
}

// Frees the interface alone; the window keeps its colour and name.
void ReleaseIColorSwatch(IColorSwatch* swatch) { delete swatch; }
