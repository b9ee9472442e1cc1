// The host's "ColorSwatch": one colour, picked by the user, and its interface IColorSwatch.
#include <atomic>
#include <new>

#include "controls/ControlClasses.h"
#include "controls/ControlData.h"
#include "tarnhost/Controls.h"
#include "util/NoThrow.h"

IColorSwatch::~IColorSwatch() = default;

namespace tarnhost::controls {
namespace {

// Raised by the Swatch constructor and lowered by its destructor, so it shows interfaces not yet
// released.
std::atomic<std::size_t> g_outstanding{0};

// Keeps the low 24 bits and answers the previous colour: 0xFF112233 is stored as 0x00112233.
// Observers hear only of a real change, but with notify set the parent gets CC_COLOR_CHANGE even
// when the colour stays the same.
COLORREF Store(HWND swatch, COLORREF color, bool notify) {
    auto data = WindowDataAs<SwatchData>(swatch);
    if (!data) return 0;
    COLORREF old;
    {
        std::lock_guard lock(data->mutex);
        old = data->color;
        data->color = color & 0x00FFFFFFu;
    }
    if (old != (color & 0x00FFFFFFu)) NotifyWindowChanged(swatch, WindowChange::State);
    if (notify) NotifyParent(swatch, CC_COLOR_CHANGE);
    return old;
}

// Holds only the window handle, while the colour stays in the window's SwatchData. Several
// interfaces on one swatch therefore see the same colour, and once the window is gone both methods
// answer 0.
class Swatch final : public IColorSwatch {
public:
    explicit Swatch(HWND window) : window_(window) { g_outstanding.fetch_add(1); }
    ~Swatch() override { g_outstanding.fetch_sub(1); }
    COLORREF GetColor() override {
        return tarnhost::NoThrow<COLORREF>(0, [&]() -> COLORREF { return SwatchColor(window_).value_or(0); });
    }
    COLORREF SetColor(COLORREF color, BOOL notify) override {
        return tarnhost::NoThrow<COLORREF>(0, [&]() -> COLORREF {
            return Store(window_, color, notify != FALSE);
        });
    }

private:
    HWND window_;
};

}  // namespace

LRESULT CALLBACK ColorSwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        SetWindowData(window, std::make_shared<SwatchData>());
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace tarnhost::controls

// The caller owns the result and returns it through ReleaseIColorSwatch. A handle that is no
// swatch still gets an interface, whose methods answer 0.
IColorSwatch* GetIColorSwatch(HWND swatch, COLORREF color, const char* name) {
    return tarnhost::NoThrow<IColorSwatch*>(nullptr, [&]() -> IColorSwatch* {
        if (auto data = tarnhost::WindowDataAs<tarnhost::controls::SwatchData>(swatch)) {
            {
                // This lock must end before Store runs, which locks the same mutex.
                std::lock_guard lock(data->mutex);
                data->name = name ? name : "";
            }
            // The starting colour is set without a message to the parent, as no user picked it.
            tarnhost::controls::Store(swatch, color, false);
        }
        return new (std::nothrow) tarnhost::controls::Swatch(swatch);
    });
}

void ReleaseIColorSwatch(IColorSwatch* swatch) { delete swatch; }

namespace tarnhost {

// An empty answer means the window is no swatch, which keeps it distinct from black, whose value
// is 0.
std::optional<COLORREF> SwatchColor(HWND swatch) {
    auto data = WindowDataAs<controls::SwatchData>(swatch);
    if (!data) return std::nullopt;
    std::lock_guard lock(data->mutex);
    return data->color;
}

std::string SwatchName(HWND swatch) {
    auto data = WindowDataAs<controls::SwatchData>(swatch);
    if (!data) return {};
    std::lock_guard lock(data->mutex);
    return data->name;
}

std::size_t OutstandingSwatchInterfaces() { return controls::g_outstanding.load(); }

// Acts as the user would, so a disabled swatch refuses, and picking the current colour again still
// notifies the parent.
bool UserPickColor(HWND swatch, COLORREF color) {
    if (!WindowDataAs<controls::SwatchData>(swatch) || !IsWindowEnabled(swatch)) return false;
    controls::Store(swatch, color, true);
    return true;
}

}  // namespace tarnhost
