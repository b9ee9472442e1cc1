// The system's "Edit" class and the host's "CustEdit": a line of text. A custom edit linked to
// a spinner shows the spinner's value and hands typed numbers to it.
#include "controls/ControlClasses.h"
#include "controls/ControlData.h"
#include "tarnhost/Controls.h"

namespace tarnhost::controls {

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        SetWindowData(window, std::make_shared<EditData>());
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT CALLBACK CustEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return EditProc(window, message, wParam, lParam);
}

}  // namespace tarnhost::controls

namespace tarnhost {

bool UserEnterText(HWND edit, std::string_view text) {
    auto data = WindowDataAs<controls::EditData>(edit);
    if (!data || !IsWindowEnabled(edit)) return false;
    HWND spinner;
    {
        std::lock_guard lock(data->mutex);
        spinner = data->spinner;
    }
    if (spinner && IsWindow(spinner)) return controls::SpinnerTakeUserText(spinner, text);
    SetWindowText(edit, text);
    // Windows keep their class's registered spelling, whatever spelling created them.
    bool custom = WindowClassName(edit) != "Edit";
    controls::NotifyParent(edit, custom ? CC_EDIT_CHANGE : EN_CHANGE);
    return true;
}

}  // namespace tarnhost
