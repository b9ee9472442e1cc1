// The system's "Button" and "Static" classes.
#include "controls/ControlClasses.h"
#include "controls/ControlData.h"
#include "tarnhost/Controls.h"

namespace tarnhost::controls {

// Packs the code into the high word and the control id into the low word: code 2 with id 1001
// (0x3E9) gives 0x000203E9. Ids are cut to 16 bits. The parent's procedure has finished when this
// returns.
void NotifyParent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (!parent) return;
    WPARAM wParam = (static_cast<WPARAM>(code) << 16) | static_cast<WORD>(WindowId(control));
    SendMessageA(parent, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(control));
}

namespace {

DWORD ButtonType(HWND button) { return WindowStyle(button) & bs::TypeMask; }

bool IsCheckable(DWORD type) {
    return type == bs::CheckBox || type == bs::AutoCheckBox || type == bs::RadioButton ||
           type == bs::ThreeState || type == bs::AutoThreeState || type == bs::AutoRadioButton;
}

// Observers are told only of a real change, and only after the lock is released, since one that
// reads the state through ButtonCheck would lock the same mutex again.
void SetCheck(HWND button, UINT check) {
    auto data = WindowDataAs<ButtonData>(button);
    if (!data) return;
    bool changed;
    {
        std::lock_guard lock(data->mutex);
        changed = data->check != check;
        data->check = check;
    }
    if (changed) NotifyWindowChanged(button, WindowChange::State);
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // The check state lives here. ButtonCheck, SetCheck and UserClick recognise a button by
        // this data and treat a window without it as no button.
        SetWindowData(window, std::make_shared<ButtonData>());
        return 0;
    case BM_GETCHECK:
        return ButtonCheck(window);
    case BM_SETCHECK:
        if (IsCheckable(ButtonType(window))) SetCheck(window, static_cast<UINT>(wParam));
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace tarnhost::controls

namespace tarnhost {

UINT ButtonCheck(HWND button) {
    auto data = WindowDataAs<controls::ButtonData>(button);
    if (!data) return BST_UNCHECKED;
    std::lock_guard lock(data->mutex);
    return data->check;
}

// Only the automatic types change state here. Other clickable types just send BN_CLICKED, leaving
// their check mark to whoever handles it.
bool UserClick(HWND button) {
    auto data = WindowDataAs<controls::ButtonData>(button);
    if (!data || !IsWindowEnabled(button)) return false;
    DWORD type = controls::ButtonType(button);
    if (type == bs::GroupBox) return false;
    if (type == bs::AutoCheckBox) {
        controls::SetCheck(button, ButtonCheck(button) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    } else if (type == bs::AutoThreeState) {
        // Cycles unchecked (0), checked (1), indeterminate (2), then back to 0.
        controls::SetCheck(button, (ButtonCheck(button) + 1) % 3);
    } else if (type == bs::AutoRadioButton) {
        // The automatic radio buttons of the same group (up to the next WS_GROUP) go out.
        std::vector<HWND> siblings = ChildWindows(GetParent(button));
        std::size_t at = 0;
        while (at < siblings.size() && siblings[at] != button) ++at;
        // Walks back to the sibling that opens the group, or to the first child if none has the
        // Group style.
        std::size_t first = at;
        while (first > 0 && !(WindowStyle(siblings[first]) & ws::Group)) --first;
        for (std::size_t i = first; i < siblings.size(); ++i) {
            // The opening sibling carries Group itself, hence i > first. With A (Group), B, C
            // (Group), D, a click on B clears A and stops at C.
            if (i > first && (WindowStyle(siblings[i]) & ws::Group)) break;
            // The class is compared too, because the same low style bits mean something else in
            // another class.
            if (siblings[i] != button && WindowClassName(siblings[i]) == WindowClassName(button) &&
                controls::ButtonType(siblings[i]) == bs::AutoRadioButton)
                controls::SetCheck(siblings[i], BST_UNCHECKED);
        }
        controls::SetCheck(button, BST_CHECKED);
    }
    // Sent last, so the parent's handler already reads the new check state.
    controls::NotifyParent(button, BN_CLICKED);
    return true;
}

}  // namespace tarnhost
