// The host's custom controls: spinners linked to edits, and colour swatches. Interfaces are
// obtained from a control's window and given back when no longer needed.
#pragma once

#include "HostApi.h"
#include "win32.h"

// Window classes that InitCustomControls registers.
#define COLORSWATCH_CLASS "ColorSwatch"
#define CUSTEDIT_CLASS "CustEdit"
#define SPINNER_CLASS "SpinnerControl"

enum EditSpinnerType {
    EDITTYPE_INT = 0,
    EDITTYPE_FLOAT = 1,
};

// Notifications a custom control sends its parent as WM_COMMAND (high word of wParam).
#define CC_SPINNER_CHANGE 0x0301
#define CC_COLOR_CHANGE 0x0302
#define CC_EDIT_CHANGE 0x0303

class HOSTAPI ISpinnerControl {
public:
    virtual ~ISpinnerControl();
    virtual void LinkToEdit(HWND edit, EditSpinnerType type) = 0;
    virtual void SetLimits(int low, int high, BOOL limitCurrent = TRUE) = 0;
    virtual void SetLimits(float low, float high, BOOL limitCurrent = TRUE) = 0;
    virtual void SetValue(int value, BOOL notify) = 0;
    virtual void SetValue(float value, BOOL notify) = 0;
    virtual int GetIVal() = 0;
    virtual float GetFVal() = 0;
    virtual void SetResetValue(int value) = 0;
    virtual void SetResetValue(float value) = 0;
    virtual void Enable(BOOL enable = TRUE) = 0;
    virtual void Disable() = 0;
    virtual BOOL IsEnabled() = 0;
    virtual void SetScale(float scale) = 0;
};

class HOSTAPI IColorSwatch {
public:
    virtual ~IColorSwatch();
    virtual COLORREF GetColor() = 0;
    virtual COLORREF SetColor(COLORREF color, BOOL notify = FALSE) = 0;
};

HOSTAPI void InitCustomControls(HINSTANCE module);
HOSTAPI ISpinnerControl* GetISpinner(HWND spinner);
HOSTAPI void ReleaseISpinner(ISpinnerControl* spinner);
HOSTAPI IColorSwatch* GetIColorSwatch(HWND swatch, COLORREF color, const char* name);
HOSTAPI void ReleaseIColorSwatch(IColorSwatch* swatch);

// Window utilities of the host's core.
HOSTAPI void CenterWindow(HWND window, HWND parent);
HOSTAPI void SetSaveRequiredFlag(BOOL required = TRUE);
