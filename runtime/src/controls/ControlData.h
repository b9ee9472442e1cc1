// Per-window data of the runtime's controls, shared between a control's procedure, its
// plug-in interface and the user actions.
#pragma once

#include <mutex>
#include <string>

#include "CustomControls.h"
#include "tarnhost/Windows.h"

namespace tarnhost::controls {

struct SpinnerData : WindowData {
    std::mutex mutex;
    EditSpinnerType type = EDITTYPE_INT;
    double value = 0;
    double low = -2147483648.0;
    double high = 2147483647.0;
    double reset = 0;
    float scale = 0.1f;
    HWND edit = nullptr;
};

struct EditData : WindowData {
    std::mutex mutex;
    HWND spinner = nullptr;  // the spinner this edit shows, or null
};

struct SwatchData : WindowData {
    std::mutex mutex;
    COLORREF color = 0;
    std::string name;
};

struct ButtonData : WindowData {
    std::mutex mutex;
    UINT check = BST_UNCHECKED;
};

// Tells the parent of `control` about a notification (WM_COMMAND, see tarnhost/Controls.h).
void NotifyParent(HWND control, WORD code);

// The text a spinner's edit shows for `value`.
std::string FormatSpinnerValue(EditSpinnerType type, double value);

// Spinner value changed by the user through its linked edit.
bool SpinnerTakeUserText(HWND spinner, std::string_view text);

}  // namespace tarnhost::controls
