// KeyAlphaEffect: construction with its parameter block, identity, references, the host's
// name and dimension queries, saving and loading with conversion of older blocks.
#include <new>

#include "effect/EffectDialog.h"
#include "effect/EffectParams.h"
#include "effect/KeyAlphaEffect.h"
#include "host/Assert.h"
#include "registry/ClassIds.h"

namespace {

// The line the host's assertion report names for a block that could not be made; fixed, so
// reports stay comparable whatever this file looks like.
constexpr int kNoBlockLine = 175;
constexpr const char* kSourceFile = "TarnEffect.cpp";

}  // namespace

KeyAlphaEffect::KeyAlphaEffect() {
    IParamBlock* block = CreateParameterBlock(descVer2, kKeyParamCount, KEY_PARAM_VERSION);
    MakeRefByID(FOREVER, 0, block);
    if (pblock == nullptr) {
        assert1(kNoBlockLine, kSourceFile);
        // Made but not stored: nobody else will ever free it.
        if (block != nullptr) block->DeleteThis();
        return;
    }
    pblock->SetValue(PB_COLOR, 0, Color(0.0f, 0.0f, 1.0f));
    pblock->SetValue(PB_RED, 0, 2);
    pblock->SetValue(PB_GREEN, 0, 2);
    pblock->SetValue(PB_BLUE, 0, 2);
    pblock->SetValue(PB_IGNORE_BG, 0, 0);
    pblock->SetValue(PB_ALPHA, 0, 0);
    pblock->SetValue(PB_INVERT, 0, 0);
}

// The block is released by the reference machinery, not deleted here.
KeyAlphaEffect::~KeyAlphaEffect() = default;

void KeyAlphaEffect::ClassNameText(CStr& s) { s = "Tarnwick Effect"; }
Class_ID KeyAlphaEffect::ClassID() { return kEffectClassId; }
SClass_ID KeyAlphaEffect::SuperClassID() { return RENDER_EFFECT_CLASS_ID; }
void KeyAlphaEffect::DeleteThis() { delete this; }

int KeyAlphaEffect::SubCount() { return 1; }
Animatable* KeyAlphaEffect::SubAt(int) { return pblock; }
CStr KeyAlphaEffect::SubAnimName(int) { return CStr(""); }

ParamDimension* KeyAlphaEffect::DimensionOfParam(int i) {
    return i == PB_COLOR ? stdColor255Dim : defaultDim;
}

// Everything of the effect's own lives in the block.
IOResult KeyAlphaEffect::Save(ISave* isave) { return SpecialFX::Save(isave); }

IOResult KeyAlphaEffect::Load(ILoad* iload) {
    SpecialFX::Load(iload);
    if (iload == nullptr) return IO_OK;
    // After the scene is loaded, a version-1 block at reference 0 becomes a version-2 block.
    auto* convert = new (std::nothrow) ParamBlockPLCB(oldVersions, 1, &curVersion, this, 0);
    if (convert != nullptr) iload->RegisterPostLoadCallback(convert);
    return IO_OK;
}

int KeyAlphaEffect::NumRefs() { return 1; }
ReferenceTarget* KeyAlphaEffect::GetReference(int) { return pblock; }

void KeyAlphaEffect::SetReference(int, ReferenceTarget* target) {
    // Anything but a block leaves the effect without one rather than misreading it as one.
    pblock = dynamic_cast<IParamBlock*>(target);
}

RefResult KeyAlphaEffect::OnReferenceChanged(Interval, ReferenceTarget*, PartID& partId,
                                             RefMessage message) {
    switch (message) {
    case REFMSG_CHANGE:
        // The open parameter page, whichever effect it edits, shows the block's values again.
        if (g_liveDlgProc != nullptr && g_liveDlgProc->map != nullptr) g_liveDlgProc->map->Invalidate();
        return REF_SUCCEED;
    case REFMSG_GET_PARAM_NAME: {
        auto* record = reinterpret_cast<GetParamName*>(partId);
        if (record != nullptr) record->name = ParamNameOf(record->index);
        return REF_STOP;
    }
    case REFMSG_GET_PARAM_DIM: {
        auto* record = reinterpret_cast<GetParamDim*>(partId);
        if (record != nullptr) record->dim = DimensionOfParam(record->index);
        return REF_STOP;
    }
    default:
        return REF_SUCCEED;
    }
}

CStr KeyAlphaEffect::EffectName() { return CStr("Tarnwick Effect"); }

// The parameter dialog object puts the parameter and About pages into the panel (EffectDialog.cpp).
SFXParamDlg* KeyAlphaEffect::CreateEffectDialog(IRendParams* ip) {
    return new (std::nothrow) KeyAlphaEffectDlg(this, ip);
}
