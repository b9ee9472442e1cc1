// The host's "SpinnerControl": a number within limits, with a reset value, shown in a linked
// edit, and its plug-in interface ISpinnerControl.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "controls/ControlClasses.h"
#include "controls/ControlData.h"
#include "tarnhost/Controls.h"
#include "util/NoThrow.h"
#include "util/Saturate.h"

// Keeps one number per spinner window in SpinnerData and carries changes to it from two sides:
// plug-ins through ISpinnerControl, the user through the functions starting with User. Both set
// values through Store, which writes under the lock, refreshes the linked edit and, if asked,
// tells the parent. Typed and stepped values are clamped to the limits; a plug-in's SetValue and a
// user's reset are not. Spinner and edit point at each other: LinkToEdit makes the link and
// WM_DESTROY undoes the edit's side. The two mutexes are taken one after the other, never nested.
ISpinnerControl::~ISpinnerControl() = default;

namespace tarnhost::controls {
namespace {

// Counts live Spinner objects: the constructor raises it, the destructor lowers it, and
// OutstandingSpinnerInterfaces reports it, so an interface that was not released stays visible in
// the count.
std::atomic<std::size_t> g_outstanding{0};

double Clamp(double v, double low, double high) {
    if (low > high) return v;  // limits not set sensibly: leave the value alone
    return v < low ? low : (v > high ? high : v);
}

double Normalised(EditSpinnerType type, double v) {
    return type == EDITTYPE_INT ? static_cast<double>(RoundToInt(v)) : v;
}

void ShowInEdit(HWND spinner, const std::shared_ptr<SpinnerData>& data) {
    HWND edit;
    std::string text;
    {
        // Handle and text are copied in one locked step so they belong together. The window calls
        // below run unlocked, because the mutex is not recursive and a handler may want to read
        // this spinner.
        std::lock_guard lock(data->mutex);
        edit = data->edit;
        text = FormatSpinnerValue(data->type, data->value);
    }
    // Writes the text directly instead of going through UserEnterText, so the spinner's own
    // display does not come back to it as typed input.
    if (edit) SetWindowText(edit, text);
    NotifyWindowChanged(spinner, WindowChange::State);
}

// Sets the value as given (the plug-in's SetValue keeps it unclamped, as the platform does).
void Store(HWND spinner, double value, bool clampToLimits, bool notify) {
    auto data = WindowDataAs<SpinnerData>(spinner);
    if (!data) return;
    {
        std::lock_guard lock(data->mutex);
        // Rounding comes before clamping. With limits 0 to 10 on a float spinner, 12.5 is stored
        // as 10 when clamping is asked for and as 12.5 when it is not.
        double v = Normalised(data->type, value);
        if (clampToLimits) v = Clamp(v, data->low, data->high);
        data->value = v;
    }
    // The edit is refreshed before the parent hears of the change, so a handler that reads the
    // edit finds the new text. The parent is told even when the value is the same as before.
    ShowInEdit(spinner, data);
    if (notify) NotifyParent(spinner, CC_SPINNER_CHANGE);
}

// Holds only the window handle and looks the data up on each call. Several interfaces on one
// window therefore share the same state, and one that outlives its spinner finds no data: setters
// do nothing and the value getters answer 0.
class Spinner final : public ISpinnerControl {
public:
    explicit Spinner(HWND window) : window_(window) { g_outstanding.fetch_add(1); }
    ~Spinner() override { g_outstanding.fetch_sub(1); }

    void LinkToEdit(HWND edit, EditSpinnerType type) override {
        tarnhost::NoThrow([&] {
            auto data = Data();
            if (!data) return;
            HWND previous;
            {
                std::lock_guard lock(data->mutex);
                previous = data->edit;
                data->edit = WindowDataAs<EditData>(edit) ? edit : nullptr;
                data->type = type;
                data->value = Normalised(type, data->value);
            }
            // The old link goes before the new one is made, since both may name the same edit; the
            // other way round would wipe the link just set. The check on the spinner matters when
            // another spinner has taken over the old edit: that link must stay.
            if (auto old = WindowDataAs<EditData>(previous)) {
                std::lock_guard lock(old->mutex);
                if (old->spinner == window_) old->spinner = nullptr;
            }
            if (auto editData = WindowDataAs<EditData>(edit)) {
                std::lock_guard lock(editData->mutex);
                editData->spinner = window_;
            }
            ShowInEdit(window_, data);
        });
    }
    void SetLimits(int low, int high, BOOL limitCurrent) override {
        tarnhost::NoThrow([&] {
            Limits(low, high, limitCurrent);
        });
    }
    void SetLimits(float low, float high, BOOL limitCurrent) override {
        tarnhost::NoThrow([&] {
            Limits(low, high, limitCurrent);
        });
    }
    void SetValue(int value, BOOL notify) override {
        tarnhost::NoThrow([&] { Store(window_, value, false, notify); });
    }
    void SetValue(float value, BOOL notify) override {
        tarnhost::NoThrow([&] { Store(window_, value, false, notify); });
    }
    int GetIVal() override {
        return tarnhost::NoThrow<int>(0, [&]() -> int {
            auto data = Data();
            if (!data) return 0;
            std::lock_guard lock(data->mutex);
            return RoundToInt(data->value);
        });
    }
    float GetFVal() override {
        return tarnhost::NoThrow<float>(0.0f, [&]() -> float {
            auto data = Data();
            if (!data) return 0.0f;
            std::lock_guard lock(data->mutex);
            // The value is kept as a double, and a plain cast of one beyond float's range would be
            // undefined.
            return tarnhost::SaturateToFloat(data->value);
        });
    }
    void SetResetValue(int value) override {
        tarnhost::NoThrow([&] { Reset(value); });
    }
    void SetResetValue(float value) override {
        tarnhost::NoThrow([&] { Reset(value); });
    }
    void Enable(BOOL enable) override {
        tarnhost::NoThrow([&] {
            if (EnableWindow(window_, enable != FALSE) != (enable != FALSE))
                NotifyWindowChanged(window_, WindowChange::State);
        });
    }
    void Disable() override { Enable(FALSE); }
    BOOL IsEnabled() override {
        return tarnhost::NoThrow<BOOL>(FALSE, [&]() -> BOOL { return IsWindowEnabled(window_) ? TRUE : FALSE; });
    }
    void SetScale(float scale) override {
        tarnhost::NoThrow([&] {
            if (auto data = Data()) {
                std::lock_guard lock(data->mutex);
                data->scale = scale;
            }
        });
    }

private:
    std::shared_ptr<SpinnerData> Data() const { return WindowDataAs<SpinnerData>(window_); }

    // Both SetLimits overloads end here. Without limitCurrent a value outside the new limits stays
    // until something else sets it. The edit is redrawn either way, but the parent is not
    // notified.
    void Limits(double low, double high, BOOL limitCurrent) {
        auto data = Data();
        if (!data) return;
        {
            std::lock_guard lock(data->mutex);
            data->low = low;
            data->high = high;
            if (limitCurrent) data->value = Normalised(data->type, Clamp(data->value, low, high));
        }
        ShowInEdit(window_, data);
    }

    // Only remembers the number, without rounding or clamping; the current value and the edit stay
    // as they are until UserResetSpinner.
    void Reset(double value) {
        auto data = Data();
        if (!data) return;
        std::lock_guard lock(data->mutex);
        data->reset = value;
    }

    HWND window_;
};

}  // namespace

// Only the display loses digits: a float value of 0.12345 shows as "0.123" while SpinnerData keeps
// it whole, so stepping goes on from the exact number.
std::string FormatSpinnerValue(EditSpinnerType type, double value) {
    char text[64];
    if (type == EDITTYPE_INT) std::snprintf(text, sizeof text, "%d", RoundToInt(value));
    else std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

bool SpinnerTakeUserText(HWND spinner, std::string_view text) {
    std::string s(text);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    const char* begin = s.c_str() + start;
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    // The whole text must be one finite number: "12abc" stops at the "a", and "inf" or "1e999"
    // parse but are not finite. A refused text leaves both value and edit unchanged.
    if (end == begin || *end != '\0' || !std::isfinite(value)) return false;
    return UserSetSpinner(spinner, value);
}

LRESULT CALLBACK SpinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // This data is what makes the window a spinner to the rest of the code; each lookup
        // through WindowDataAs depends on it.
        SetWindowData(window, std::make_shared<SpinnerData>());
        return 0;
    case WM_DESTROY:
        if (auto data = WindowDataAs<SpinnerData>(window)) {
            HWND edit;
            {
                std::lock_guard lock(data->mutex);
                edit = data->edit;
            }
            if (auto editData = WindowDataAs<EditData>(edit)) {
                std::lock_guard lock(editData->mutex);
                // Clears the edit's link only if it still names this window, as another spinner
                // may have claimed the edit. Text typed later then takes the plain edit path in
                // UserEnterText.
                if (editData->spinner == window) editData->spinner = nullptr;
            }
        }
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace tarnhost::controls

// The caller owns the result and hands it back through ReleaseISpinner. Each call makes a new
// object.
ISpinnerControl* GetISpinner(HWND spinner) {
    return tarnhost::NoThrow<ISpinnerControl*>(nullptr, [&]() -> ISpinnerControl* {
        // An interface on something that is not a spinner simply does nothing; null only when
        // memory runs out.
        return new (std::nothrow) tarnhost::controls::Spinner(spinner);
    });
}

// Frees only the interface, through its virtual destructor; the spinner window and its value live
// on. Null is allowed, as delete ignores it.
void ReleaseISpinner(ISpinnerControl* spinner) { delete spinner; }

namespace tarnhost {

std::optional<SpinnerState> ReadSpinner(HWND spinner) {
    auto data = WindowDataAs<controls::SpinnerData>(spinner);
    if (!data) return std::nullopt;
    SpinnerState s;
    {
        std::lock_guard lock(data->mutex);
        s.type = data->type;
        s.value = data->value;
        s.low = data->low;
        s.high = data->high;
        s.reset = data->reset;
        s.scale = data->scale;
        s.edit = data->edit;
    }
    // Read after the lock is dropped, so it may be slightly newer than the fields copied above.
    s.enabled = IsWindowEnabled(spinner);
    return s;
}

std::size_t OutstandingSpinnerInterfaces() { return controls::g_outstanding.load(); }

// Returns true when the input was accepted, even if clamping changed it. A disabled spinner
// refuses it, whereas a plug-in's SetValue has no such check.
bool UserSetSpinner(HWND spinner, double value) {
    if (!WindowDataAs<controls::SpinnerData>(spinner) || !IsWindowEnabled(spinner)) return false;
    if (!std::isfinite(value)) return false;
    controls::Store(spinner, value, true, true);
    return true;
}

// The sign of the scale is dropped, so the direction comes from the step count alone. An integer
// spinner moves by at least 1: a scale of 0.4 gives 1, and 2.6 gives 3. A float spinner falls back
// to 0.1 when the scale is zero or not finite.
double SpinnerStep(const SpinnerState& s) {
    const double scale = std::fabs(static_cast<double>(s.scale));
    if (s.type == EDITTYPE_INT) return std::max(1.0, std::round(scale));
    return scale > 0 && std::isfinite(scale) ? scale : 0.1;
}

bool UserStepSpinner(HWND spinner, int steps) {
    auto s = ReadSpinner(spinner);
    if (!s || !s->enabled) return false;
    // Negative steps count down. The sum is clamped, so 9.5 with a step of 1 and an upper limit of
    // 10 lands on 10.
    return UserSetSpinner(spinner, s->value + steps * SpinnerStep(*s));
}

bool UserResetSpinner(HWND spinner) {
    auto data = WindowDataAs<controls::SpinnerData>(spinner);
    if (!data || !IsWindowEnabled(spinner)) return false;
    double reset;
    {
        std::lock_guard lock(data->mutex);
        reset = data->reset;
    }
    // The reset value is not clamped, so it may lie outside the limits.
    controls::Store(spinner, reset, false, true);
    return true;
}

}  // namespace tarnhost
