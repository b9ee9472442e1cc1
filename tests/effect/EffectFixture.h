// Render effects made by the loaded module's effect descriptor, and their parameter blocks.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ParamBlock.h"
#include "PluginFixture.h"
#include "SpecialFX.h"
#include "tarnhost/ParamBlocks.h"

namespace tarnwick_test {

// Parameter indices of the effect's block, as a host knows them from the saved layout.
enum : int { kColor = 0, kRed = 1, kBlue = 2, kGreen = 3, kIgnoreBg = 4, kAlpha = 5, kInvert = 6 };

struct EffectDeleter {
    void operator()(Effect* e) const {
        if (e != nullptr) e->DeleteThis();
    }
};
// Effects live in the module: they must go before it is unloaded (test bodies end first).
using EffectPtr = std::unique_ptr<Effect, EffectDeleter>;

inline IParamBlock* BlockOf(Effect& e) { return dynamic_cast<IParamBlock*>(e.GetReference(0)); }

class EffectFixture : public PluginFixture {
protected:
    void TearDown() override {
        tarnhost::FailNextParameterBlocks(0);
        tarnhost::RecordParamWrites(false);
        tarnhost::ClearParamWrites();
    }

    EffectPtr NewEffect(BOOL loading = FALSE) {
        return EffectPtr(static_cast<Effect*>(EffectDesc()->Create(loading)));
    }

    // A new effect with its block, or a failed test.
    EffectPtr MustMakeEffect() {
        EffectPtr e = NewEffect();
        EXPECT_NE(e, nullptr);
        if (e != nullptr) {
            EXPECT_NE(BlockOf(*e), nullptr);
        }
        return e;
    }
};

}  // namespace tarnwick_test
