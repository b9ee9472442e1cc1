// The effect's parameter dialog object, its page handler and the About page.
#include "effect/EffectDialog.h"

#include <new>

#include "effect/EffectParams.h"
#include "effect/KeyAlphaEffect.h"
#include "host/Assert.h"
#include "host/CustomControls.h"
#include "registry/ClassIds.h"
#include "registry/ModuleHandle.h"
#include "resources/resource.h"

KeyAlphaDlgProc* g_liveDlgProc = nullptr;

namespace {

// The line the host's assertion report names for a wrong-class effect handed to the dialog;
// fixed, so reports stay comparable whatever this file looks like.
constexpr int kWrongClassLine = 307;
constexpr const char* kSourceFile = "TarnEffect.cpp";

INT_PTR CALLBACK AboutPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

IParamArray* BlockOf(KeyAlphaEffect* effect) { return effect ? effect->pblock : nullptr; }

void SetSpinnerReset(HWND page, int spinnerId, int value) {
    if (ISpinnerControl* spin = GetISpinner(GetDlgItem(page, spinnerId))) {
        spin->SetResetValue(value);
        ReleaseISpinner(spin);
    }
}

void EnableAlphaSpinner(HWND page, bool enable) {
    if (ISpinnerControl* spin = GetISpinner(GetDlgItem(page, IDC_ALPHA_SPIN))) {
        spin->Enable(enable ? TRUE : FALSE);
        ReleaseISpinner(spin);
    }
}

}  // namespace

// ---- KeyAlphaDlgProc ------------------------------------------------------------------------

KeyAlphaDlgProc::KeyAlphaDlgProc(IParamMap* m, KeyAlphaEffect* e, IRendParams* panel)
    : map(m), effect(e), ip(panel) {
    g_liveDlgProc = this;
}

BOOL KeyAlphaDlgProc::HandleMessage(TimeValue, IParamMap*, HWND page, UINT message, WPARAM wParam,
                                    LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // Reset values and the initial greying come from the effect's working values (its
        // last pass, or its construction values), not from the block.
        if (!effect) return FALSE;
        SetSpinnerReset(page, IDC_RED_SPIN, effect->thrR);
        SetSpinnerReset(page, IDC_GREEN_SPIN, effect->thrG);
        SetSpinnerReset(page, IDC_BLUE_SPIN, effect->thrB);
        if (ISpinnerControl* spin = GetISpinner(GetDlgItem(page, IDC_ALPHA_SPIN))) {
            spin->SetResetValue(effect->alpha);
            spin->Enable(effect->ignoreBg != 0 ? TRUE : FALSE);
            ReleaseISpinner(spin);
        }
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_IGNORE_BG)
            EnableAlphaSpinner(page, IsDlgButtonChecked(page, IDC_IGNORE_BG) == BST_CHECKED);
        return FALSE;
    default:
        return FALSE;
    }
}

void KeyAlphaDlgProc::Dispose() {
    // A newer page's handler stays live: only this handler's own traces are removed.
    if (g_liveDlgProc == this) g_liveDlgProc = nullptr;
    if (owner && owner->handler == this) owner->handler = nullptr;
    delete this;
}

// ---- KeyAlphaEffectDlg ----------------------------------------------------------------------

KeyAlphaEffectDlg::KeyAlphaEffectDlg(KeyAlphaEffect* e, IRendParams* panel) : effect(e), ip(panel) {
    if (!ip) return;
    map = CreateRParamMap(descParam, kKeyControlCount, BlockOf(effect), ip, g_hInstance,
                          MAKEINTRESOURCEA(IDD_EFFECT_PARAMS), "Tarnwick Effect", 0);
    aboutPage = ip->AddRollupPage(g_hInstance, MAKEINTRESOURCEA(IDD_EFFECT_ABOUT), AboutPageProc,
                                  "About", 0, 1);
    // Without a map there is no page for a handler to look after.
    if (!map) return;
    handler = new (std::nothrow) KeyAlphaDlgProc(map, effect, ip);
    if (handler) handler->owner = this;
    map->SetUserDlgProc(handler);
}

Class_ID KeyAlphaEffectDlg::DialogClassID() { return kEffectDialogClassId; }

void KeyAlphaEffectDlg::SetEditedEffect(ReferenceTarget* m) {
    if (!m || m->ClassID() != kEffectClassId) {
        assert1(kWrongClassLine, kSourceFile);
        return;
    }
    effect = static_cast<KeyAlphaEffect*>(m);
    if (map) map->SetParamBlock(BlockOf(effect));
    if (handler) handler->effect = effect;
}

ReferenceTarget* KeyAlphaEffectDlg::GetEditedEffect() { return effect; }

void KeyAlphaEffectDlg::SetDialogTime(TimeValue) {}

void KeyAlphaEffectDlg::DestroyDialog() {
    // The map disposes of the handler it owns; a host that does so later finds it detached.
    if (map) DestroyRParamMap(map);
    if (handler) handler->owner = nullptr;
    if (aboutPage && ip) ip->DeleteRollupPage(aboutPage);
    delete this;
}
