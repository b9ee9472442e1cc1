// The runtime's controls as a host application or front end sees them: what each control
// holds, and the actions a user can take on it.
//
// The standard classes "Button", "Static" and "Edit" exist from the start; the host's custom
// classes "ColorSwatch", "CustEdit" and "SpinnerControl" once InitCustomControls has run.
// Plug-ins reach custom controls through GetISpinner / GetIColorSwatch (host/CustomControls.h).
//
// User actions behave as a person at the screen would: they are refused (answer false) on a
// greyed or stale control, change the control's state, and tell the control's parent through
// WM_COMMAND with the control id in the low word of wParam, the notification code in the high
// word and the control's window in lParam:
//   push button, check box        BN_CLICKED
//   spinner (or its linked edit)  CC_SPINNER_CHANGE
//   colour swatch                 CC_COLOR_CHANGE
//   custom edit without spinner   CC_EDIT_CHANGE
//   plain edit                    EN_CHANGE
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "CustomControls.h"
#include "win32.h"

namespace tarnhost {

// Button styles (low four bits of the style), with the platform's values.
namespace bs {
inline constexpr DWORD PushButton = 0x0;
inline constexpr DWORD DefPushButton = 0x1;
inline constexpr DWORD CheckBox = 0x2;
inline constexpr DWORD AutoCheckBox = 0x3;
inline constexpr DWORD RadioButton = 0x4;
inline constexpr DWORD ThreeState = 0x5;
inline constexpr DWORD AutoThreeState = 0x6;
inline constexpr DWORD GroupBox = 0x7;
inline constexpr DWORD AutoRadioButton = 0x9;
inline constexpr DWORD TypeMask = 0xF;
}  // namespace bs

// Static text alignment (low bits of a "Static" style).
namespace ss {
inline constexpr DWORD Left = 0x0;
inline constexpr DWORD Center = 0x1;
inline constexpr DWORD Right = 0x2;
inline constexpr DWORD TypeMask = 0x1F;
}  // namespace ss

inline constexpr WORD EN_CHANGE = 0x0300;

// ---- What a control holds -------------------------------------------------------------------

struct SpinnerState {
    EditSpinnerType type = EDITTYPE_INT;
    double value = 0;
    double low = 0;
    double high = 0;
    double reset = 0;
    float scale = 0.1f;  // change per step of an arrow or a pixel of drag
    bool enabled = true;
    HWND edit = nullptr;  // linked edit, or null
};

// Null for anything that is not a live spinner.
std::optional<SpinnerState> ReadSpinner(HWND spinner);
// The colour of a live colour swatch, and the name it was given.
std::optional<COLORREF> SwatchColor(HWND swatch);
std::string SwatchName(HWND swatch);
// BST_UNCHECKED or BST_CHECKED (also 0 for anything that is not a button).
UINT ButtonCheck(HWND button);

// Interfaces handed out by GetISpinner / GetIColorSwatch and not yet released.
std::size_t OutstandingSpinnerInterfaces();
std::size_t OutstandingSwatchInterfaces();

// ---- What a user can do ---------------------------------------------------------------------

// Clicks a push button, check box or radio button (an automatic check box toggles first).
bool UserClick(HWND button);
// Types `text` into an edit and confirms it. An edit linked to a spinner hands the number to
// the spinner, which keeps it within its limits; text that is not a number is refused.
bool UserEnterText(HWND edit, std::string_view text);
// Drags or types a spinner to `value`, kept within its limits.
bool UserSetSpinner(HWND spinner, double value);
// Clicks a spinner's up arrow `steps` times (down for a negative count): the value moves by
// SpinnerStep per click, kept within its limits.
bool UserStepSpinner(HWND spinner, int steps);
// What one arrow click changes: the spinner's scale, at least 1 for an integer spinner.
double SpinnerStep(const SpinnerState& spinner);
// Right-clicks a spinner: back to its reset value.
bool UserResetSpinner(HWND spinner);
// Picks a colour in a swatch's colour picker.
bool UserPickColor(HWND swatch, COLORREF color);

}  // namespace tarnhost
