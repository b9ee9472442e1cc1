// The filter's two modal dialogs: About, and Control, which edits the key colour and the
// thresholds on the dialogs' 0..255 scale.
#include <cstdint>

#include "filter/KeyAlphaFilter.h"
#include "host/CustomControls.h"
#include "host/win32.h"
#include "registry/ModuleHandle.h"
#include "resources/resource.h"

namespace {

// The Control dialog is modal, so one set of slots serves the whole library. They live from
// the dialog's WM_INITDIALOG to its WM_DESTROY.
KeyAlphaFilter* g_controlTarget = nullptr;
ISpinnerControl* g_redSpin = nullptr;
ISpinnerControl* g_greenSpin = nullptr;
ISpinnerControl* g_blueSpin = nullptr;
IColorSwatch* g_keySwatch = nullptr;

// The 0..255 value a 16-bit threshold shows as: its high byte, rounding towards minus
// infinity as an arithmetic shift would, so a stored negative threshold shows as negative.
int DialogValueOf(std::int32_t threshold16) {
    std::int64_t v = threshold16;
    return static_cast<int>((v - (v & 0xFF)) / 256);
}

// A dialog value on the 16-bit scale with 0xFF in the low byte; wraps as two's complement for
// values outside 0..255 instead of shifting a negative number.
std::int32_t Stored16Of(int value) {
    std::uint32_t bits = (static_cast<std::uint32_t>(value) << 8) | 0xFFu;
    return static_cast<std::int32_t>(bits);
}

std::uint16_t StoredKeyOf(BYTE channel) {
    return static_cast<std::uint16_t>((static_cast<unsigned>(channel) << 8) | 0xFFu);
}

void ShowArrowCentred(HWND dialog) {
    CenterWindow(dialog, GetParent(dialog));
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG:
        ShowArrowCentred(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            SetSaveRequiredFlag(TRUE);
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return TRUE;
        }
    default:
        return FALSE;
    }
}

// Hands every message of the Control dialog to the filter being edited; before WM_INITDIALOG
// has named that filter, and after WM_DESTROY, there is none and the answer is FALSE.
INT_PTR CALLBACK ControlDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) g_controlTarget = reinterpret_cast<KeyAlphaFilter*>(lParam);
    if (!g_controlTarget) return FALSE;
    INT_PTR answer = g_controlTarget->ControlDialogProc(dialog, message, wParam, lParam);
    if (message == WM_DESTROY) g_controlTarget = nullptr;
    return answer;
}

ISpinnerControl* SetUpSpinner(HWND dialog, int spinId, int editId, std::int32_t threshold16) {
    ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog, spinId));
    if (!spin) return nullptr;
    int value = DialogValueOf(threshold16);
    spin->LinkToEdit(GetDlgItem(dialog, editId), EDITTYPE_INT);
    spin->SetLimits(0, 255, FALSE);
    spin->SetValue(value, FALSE);
    spin->SetResetValue(value);
    return spin;
}

template <class Interface, class Release>
void ReleaseSlot(Interface*& slot, Release release) {
    if (slot) release(slot);
    slot = nullptr;
}

void ReleaseControlSlots() {
    ReleaseSlot(g_redSpin, ReleaseISpinner);
    ReleaseSlot(g_greenSpin, ReleaseISpinner);
    ReleaseSlot(g_blueSpin, ReleaseISpinner);
    ReleaseSlot(g_keySwatch, ReleaseIColorSwatch);
}

}  // namespace

int KeyAlphaFilter::OpenAboutDialog(HWND parent) {
    return static_cast<int>(DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_FILTER_ABOUT),
                                            parent, AboutDialogProc,
                                            reinterpret_cast<LPARAM>(this)));
}

int KeyAlphaFilter::OpenControlDialog(HWND parent) {
    InitCustomControls(g_hInstance);
    return static_cast<int>(DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_FILTER_CONTROL),
                                            parent, ControlDlgProc,
                                            reinterpret_cast<LPARAM>(this)));
}

INT_PTR KeyAlphaFilter::ControlDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                          LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG:
        ShowArrowCentred(dialog);
        // A repeated WM_INITDIALOG takes the interfaces again: give back the ones held.
        ReleaseControlSlots();
        g_keySwatch = GetIColorSwatch(GetDlgItem(dialog, IDC_KEY_SWATCH),
                                      RGB(config.keyR >> 8, config.keyG >> 8, config.keyB >> 8),
                                      "AlphaColor");
        g_redSpin = SetUpSpinner(dialog, IDC_RED_SPIN, IDC_RED_EDIT, config.thrR);
        g_greenSpin = SetUpSpinner(dialog, IDC_GREEN_SPIN, IDC_GREEN_EDIT, config.thrG);
        g_blueSpin = SetUpSpinner(dialog, IDC_BLUE_SPIN, IDC_BLUE_EDIT, config.thrB);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            // A control whose interface could not be had keeps its channel as it was.
            if (g_redSpin) config.thrR = Stored16Of(g_redSpin->GetIVal());
            if (g_greenSpin) config.thrG = Stored16Of(g_greenSpin->GetIVal());
            if (g_blueSpin) config.thrB = Stored16Of(g_blueSpin->GetIVal());
            if (g_keySwatch) {
                COLORREF c = g_keySwatch->GetColor();
                config.keyR = StoredKeyOf(GetRValue(c));
                config.keyG = StoredKeyOf(GetGValue(c));
                config.keyB = StoredKeyOf(GetBValue(c));
            }
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return TRUE;
        }
    case WM_DESTROY:
        ReleaseControlSlots();
        return FALSE;
    default:
        return FALSE;
    }
}
