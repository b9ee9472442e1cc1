// The effect's rollup pages in the host's render-effects panel: the parameter dialog object
// (KeyAlphaEffectDlg), which puts up the parameter page through a parameter map and the About
// page, and the handler attached to the map (KeyAlphaDlgProc), which sets the spinners' reset
// values and greys the Alpha spinner while "Ignore background" is off.
#pragma once

#include "host/ParamMap.h"
#include "host/SpecialFX.h"
#include "host/win32.h"

class KeyAlphaEffect;
class KeyAlphaEffectDlg;

class KeyAlphaDlgProc final : public ParamMapUserDlgProc {
public:
    // Becomes the live handler (g_liveDlgProc).
    KeyAlphaDlgProc(IParamMap* map, KeyAlphaEffect* effect, IRendParams* ip);

    BOOL HandleMessage(TimeValue t, IParamMap* map, HWND page, UINT message, WPARAM wParam,
                       LPARAM lParam) override;
    void Dispose() override;

    IParamMap* map;
    KeyAlphaEffect* effect;
    IRendParams* ip;
    // The dialog object that made this handler, while both exist.
    KeyAlphaEffectDlg* owner = nullptr;

private:
    ~KeyAlphaDlgProc() = default;  // only through Dispose
};

class KeyAlphaEffectDlg final : public SFXParamDlg {
public:
    KeyAlphaEffectDlg(KeyAlphaEffect* effect, IRendParams* ip);

    Class_ID DialogClassID() override;
    void SetEditedEffect(ReferenceTarget* m) override;
    ReferenceTarget* GetEditedEffect() override;
    void SetDialogTime(TimeValue t) override;
    void DestroyDialog() override;

    KeyAlphaEffect* effect;
    IRendParams* ip;
    IParamMap* map = nullptr;     // null when the panel could not make the page
    HWND aboutPage = nullptr;     // null when adding it failed
    KeyAlphaDlgProc* handler = nullptr;  // the handler this object made, until its Dispose

private:
    ~KeyAlphaEffectDlg() = default;  // only through DestroyDialog
};

// The handler of the parameter page that is open, null when there is none. Reference
// message 80 refreshes that page through it.
extern KeyAlphaDlgProc* g_liveDlgProc;
