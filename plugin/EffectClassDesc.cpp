// The class descriptor of the key-colour render effect.
#include <new>

#include "effect/KeyAlphaEffect.h"
#include "plugin/Module.h"
#include "registry/ClassIds.h"
#include "registry/InitOrder.h"

namespace {

class EffectClassDesc : public ClassDesc {
public:
    int IsPublic() override { return 1; }
    // Answers an Effect* (as void*), or null when allocation fails.
    void* Create(BOOL /*loading*/) override { return static_cast<Effect*>(new (std::nothrow) KeyAlphaEffect); }
    const char* ClassName() override { return "Tarnwick Effect"; }
    SClass_ID SuperClassID() override { return RENDER_EFFECT_CLASS_ID; }
    Class_ID ClassID() override { return kEffectClassId; }
    const char* Category() override { return "Render Effect"; }
};

EffectClassDesc g_effectClassDesc TARNWICK_INIT_ORDER(TARNWICK_RANK_EFFECT_CLASS_DESC);

}  // namespace

ClassDesc* GetEffectClassDesc() { return &g_effectClassDesc; }
