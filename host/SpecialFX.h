// Render effects: objects the host applies to every rendered frame, with a parameter dialog
// in the render-effects panel.
#pragma once

#include "Bitmap.h"
#include "CStr.h"
#include "HostApi.h"
#include "IO.h"
#include "Interval.h"
#include "Reference.h"
#include "win32.h"

class IRendParams;
struct RenderGlobalContext;  // the host's description of the current render

// The host's base of every special effect: flags and a name, saved and loaded with the scene.
class HOSTAPI SpecialFX : public ReferenceTarget {
public:
    SpecialFX();
    ~SpecialFX() override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    CStr name;
    DWORD fxFlags;
};

// Progress and stop requests of a running pass. Check answers 1 when the pass should stop.
class HOSTAPI CheckAbortCallback {
public:
    virtual BOOL Check() = 0;
    virtual BOOL Progress(int done, int total) = 0;
    virtual void SetTitle(const char* title) = 0;

protected:
    ~CheckAbortCallback() = default;
};

// The parameter dialog object of an effect; the host owns it once made.
class HOSTAPI SFXParamDlg {
public:
    virtual Class_ID DialogClassID() = 0;
    virtual void SetEditedEffect(ReferenceTarget* effect) = 0;
    virtual ReferenceTarget* GetEditedEffect() = 0;
    virtual void SetDialogTime(TimeValue t) = 0;
    virtual void DestroyDialog() = 0;
    virtual INT_PTR Execute(int cmd, ULONG_PTR arg1, ULONG_PTR arg2, ULONG_PTR arg3);
    virtual void InvalidateUI();

protected:
    ~SFXParamDlg() = default;
};

class HOSTAPI Effect : public SpecialFX {
public:
    virtual CStr EffectName() = 0;
    virtual SFXParamDlg* CreateEffectDialog(IRendParams* ip);
    virtual void ApplyEffect(TimeValue t, Bitmap* bm, RenderGlobalContext* gc,
                             CheckAbortCallback* cb) = 0;
};
