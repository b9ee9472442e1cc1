// The host's "SpinnerControl" as a real window class: a number within limits, with a reset
// value, shown in a linked edit. A click on the upper half counts up one step, on the lower
// half down one step, a right click goes back to the reset value; each tells the parent with
// CC_SPINNER_CHANGE. Its plug-in interface is ISpinnerControl.
#include <windows.h>
#include <windowsx.h>

#include <cstdio>
#include <new>

#include "util/NoThrow.h"
#include "util/Saturate.h"
#include "win32/ControlWindows.h"

ISpinnerControl::~ISpinnerControl() = default;

namespace tarnhost::win32 {
namespace {

// Lives from WM_NCCREATE to WM_NCDESTROY of its window and is shared by all interfaces made for
// that window. Values are kept as double for both integer and float spinners. While the limits are
// both 0, a clamped store gives 0.
struct SpinnerState {
    EditSpinnerType type = EDITTYPE_INT;
    double value = 0;
    double low = 0;
    double high = 0;
    double reset = 0;
    float scale = 0.1f;
    HWND edit = nullptr;
};

double Clamp(double v, double low, double high) {
    if (low > high) return v;  // limits not set sensibly: leave the value alone
    return v < low ? low : (v > high ? high : v);
}

double Normalised(EditSpinnerType type, double v) {
    return type == EDITTYPE_INT ? static_cast<double>(RoundToInt(v)) : v;
}

// The edit is a separate window and may be destroyed before the spinner, hence the IsWindow check.
// Only the text is shortened: a float value of 0.12345 shows as "0.123" and is stored in full.
void ShowInEdit(const SpinnerState& s) {
    if (s.edit == nullptr || !IsWindow(s.edit)) return;
    char text[64];
    if (s.type == EDITTYPE_INT) std::snprintf(text, sizeof text, "%d", RoundToInt(s.value));
    else std::snprintf(text, sizeof text, "%.3f", s.value);
    SetWindowTextA(s.edit, text);
}

// Clicks, resets, typed values and SetValue all end here: round for the type, clamp if asked,
// store, show, then notify. The parent is told last, so it reads the new value, and it is told
// even when the value stays the same. With limits 0 to 10 and value 10, a click up makes 11, which
// is stored as 10 and still notified. Keep `s` unused after the notification, since the parent's
// handler may destroy the spinner.
void Store(HWND spinner, double value, bool clampToLimits, bool notify) {
    SpinnerState* s = StateOf<SpinnerState>(spinner);
    if (s == nullptr) return;
    double v = Normalised(s->type, value);
    if (clampToLimits) v = Clamp(v, s->low, s->high);
    s->value = v;
    ShowInEdit(*s);
    if (notify) NotifyParent(spinner, CC_SPINNER_CHANGE);
}

void Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    // SpinnerProc splits clicks at the same middle, so the arrow drawn and the direction counted
    // must be changed together.
    const int middle = (r.top + r.bottom) / 2;
    const UINT state = IsWindowEnabled(window) ? 0 : DFCS_INACTIVE;
    RECT up{r.left, r.top, r.right, middle};
    RECT down{r.left, middle, r.right, r.bottom};
    DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | state);
    DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | state);
    EndPaint(window, &ps);
}

// Holds only the window handle and looks the state up on each call. When there is no state to
// find, setters do nothing and getters answer zero or FALSE.
class Spinner final : public ISpinnerControl {
public:
    explicit Spinner(HWND window) : window_(window) {}

    void LinkToEdit(HWND edit, EditSpinnerType type) override {
        SpinnerState* s = State();
        if (s == nullptr) return;
        // The old edit is released only if it still names this spinner; another spinner may have
        // taken it over since.
        if (s->edit != nullptr && LinkedSpinner(s->edit) == window_) SetLinkedSpinner(s->edit, nullptr);
        // A window of another class is not linked; the spinner then keeps its value without
        // showing it.
        s->edit = IsOfClass(edit, CUSTEDIT_CLASS) ? edit : nullptr;
        s->type = type;
        // A value set before the type was known is rounded now: 2.7 becomes 3 for an integer
        // spinner.
        s->value = Normalised(type, s->value);
        SetLinkedSpinner(s->edit, window_);
        ShowInEdit(*s);
    }
    void SetLimits(int low, int high, BOOL limitCurrent) override {
        Limits(low, high, limitCurrent);
    }
    void SetLimits(float low, float high, BOOL limitCurrent) override {
        Limits(low, high, limitCurrent);
    }
    // Values set by code are not clamped. With limits 0 to 10, SetValue(25) stores 25, and a click
    // down then makes 24, which is clamped to 10.
    void SetValue(int value, BOOL notify) override { Store(window_, value, false, notify != FALSE); }
    void SetValue(float value, BOOL notify) override { Store(window_, value, false, notify != FALSE); }
    int GetIVal() override {
        SpinnerState* s = State();
        return s != nullptr ? RoundToInt(s->value) : 0;
    }
    float GetFVal() override {
        SpinnerState* s = State();
        return s != nullptr ? SaturateToFloat(s->value) : 0.0f;
    }
    // Only remembers the value; a right click applies it, clamped to the limits of that moment.
    void SetResetValue(int value) override {
        if (SpinnerState* s = State()) s->reset = value;
    }
    void SetResetValue(float value) override {
        if (SpinnerState* s = State()) s->reset = value;
    }
    void Enable(BOOL enable) override {
        SpinnerState* s = State();
        if (s == nullptr) return;
        EnableWindow(window_, enable);
        if (s->edit != nullptr) EnableWindow(s->edit, enable);
        InvalidateRect(window_, nullptr, TRUE);
    }
    void Disable() override { Enable(FALSE); }
    BOOL IsEnabled() override { return State() != nullptr && IsWindowEnabled(window_); }
    void SetScale(float scale) override {
        if (SpinnerState* s = State()) s->scale = scale;
    }

private:
    // The class is checked first, because StateOf must not take another kind of window's data for
    // a SpinnerState.
    SpinnerState* State() { return IsOfClass(window_, SPINNER_CLASS) ? StateOf<SpinnerState>(window_) : nullptr; }
    void Limits(double low, double high, BOOL limitCurrent) {
        SpinnerState* s = State();
        if (s == nullptr) return;
        s->low = low;
        s->high = high;
        // Pulls the current value inside the new limits without telling the parent. Without
        // limitCurrent, a value outside them stays until the next clamped store.
        if (limitCurrent) Store(window_, s->value, true, false);
    }

    HWND window_;
};

}  // namespace

// Takes a number typed by the user, clamped and notified like a click. False means that the window
// is no spinner or is disabled and the value was left alone; true does not promise that the value
// was stored unclamped.
bool SpinnerValueEntered(HWND spinner, double value) {
    if (!IsOfClass(spinner, SPINNER_CLASS) || !IsWindowEnabled(spinner)) return false;
    Store(spinner, value, true, true);
    return true;
}

LRESULT CALLBACK SpinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return tarnhost::NoThrow<LRESULT>(0, [&]() -> LRESULT {
        switch (message) {
        case WM_NCCREATE:
            // FALSE from WM_NCCREATE makes the window's creation fail, so no spinner exists
            // without its state.
            if (!MakeState<SpinnerState>(window)) return FALSE;
            break;
        case WM_NCDESTROY:
            if (SpinnerState* s = StateOf<SpinnerState>(window)) {
                // Unlinks the edit so that it does not keep the handle of a dead window; this
                // needs the state, so it comes before FreeState.
                if (s->edit != nullptr && LinkedSpinner(s->edit) == window) SetLinkedSpinner(s->edit, nullptr);
            }
            FreeState<SpinnerState>(window);
            break;
        case WM_PAINT:
            Paint(window);
            return 0;
        case WM_ENABLE:
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN:
        // In a class that receives double clicks, the second of two quick presses arrives as this
        // message; counting it as well keeps fast clicking from losing steps.
        case WM_LBUTTONDBLCLK: {
            SpinnerState* s = StateOf<SpinnerState>(window);
            if (s == nullptr || !IsWindowEnabled(window)) return 0;
            RECT r;
            GetClientRect(window, &r);
            const double step = s->type == EDITTYPE_INT ? 1.0 : static_cast<double>(s->scale);
            // In a window 21 pixels high the middle is 10, so y = 9 counts up and y = 10 counts
            // down.
            const bool up = GET_Y_LPARAM(lParam) < (r.top + r.bottom) / 2;
            Store(window, s->value + (up ? step : -step), true, true);
            return 0;
        }
        case WM_RBUTTONDOWN: {
            SpinnerState* s = StateOf<SpinnerState>(window);
            if (s == nullptr || !IsWindowEnabled(window)) return 0;
            Store(window, s->reset, true, true);
            return 0;
        }
        default:
            break;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    });
}

}  // namespace tarnhost::win32

// Makes a new interface object on each call, which the caller must give back with ReleaseISpinner.
// Null means the window is not a spinner or memory ran out. Releasing the object leaves the window
// and its value alone.
ISpinnerControl* GetISpinner(HWND spinner) {
    return tarnhost::NoThrow<ISpinnerControl*>(nullptr, [&]() -> ISpinnerControl* {
        if (!tarnhost::win32::IsOfClass(spinner, SPINNER_CLASS)) return nullptr;
        return new (std::nothrow) tarnhost::win32::Spinner(spinner);
    });
}

void ReleaseISpinner(ISpinnerControl* spinner) { delete spinner; }
