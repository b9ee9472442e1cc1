// The key-colour render effect: rewrites each rendered frame's alpha from a key colour, with
// animatable thresholds, an ignore-background tolerance and an invert option, all kept in one
// parameter block held as reference 0.
#pragma once

#include <cstdint>

#include "host/Color.h"
#include "host/ParamBlock.h"
#include "host/SpecialFX.h"

class KeyAlphaEffect : public Effect {
public:
    KeyAlphaEffect();
    ~KeyAlphaEffect() override;

    // In the order of the operation table.
    void ClassNameText(CStr& s) override;
    Class_ID ClassID() override;
    SClass_ID SuperClassID() override;
    void DeleteThis() override;
    int SubCount() override;
    Animatable* SubAt(int i) override;
    CStr SubAnimName(int i) override;
    ParamDimension* DimensionOfParam(int i) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    int NumRefs() override;
    ReferenceTarget* GetReference(int i) override;
    void SetReference(int i, ReferenceTarget* target) override;
    RefResult OnReferenceChanged(Interval changeInterval, ReferenceTarget* target, PartID& partId,
                                 RefMessage message) override;
    CStr EffectName() override;
    SFXParamDlg* CreateEffectDialog(IRendParams* ip) override;
    void ApplyEffect(TimeValue t, Bitmap* bm, RenderGlobalContext* gc,
                     CheckAbortCallback* cb) override;  // EffectPass.cpp

    IParamBlock* pblock = nullptr;  // reference 0

    // Working values: the parameters as the last pass read them (clamped), or the construction
    // values before any pass. The rollup page reads them when it opens.
    Color color{0.0f, 0.0f, 1.0f};
    std::int32_t thrR = 2;
    std::int32_t thrG = 2;
    std::int32_t thrB = 2;
    std::int32_t ignoreBg = 0;
    std::int32_t alpha = 0;
    std::int32_t invert = 0;
    // Derived by the pass, on the 16-bit channel scale.
    WORD keyR16 = 0;
    WORD keyG16 = 0;
    WORD keyB16 = 0xFF00;
    std::int32_t thrR16 = 512;
    std::int32_t thrG16 = 512;
    std::int32_t thrB16 = 512;
};
