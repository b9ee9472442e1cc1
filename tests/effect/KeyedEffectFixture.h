// One effect with its block, and writing every keying parameter of it at once.
#pragma once

#include "EffectFixture.h"
#include "EffectOracle.h"

namespace tarnwick_test {

class KeyedEffectFixture : public EffectFixture {
protected:
    void SetUp() override {
        EffectFixture::SetUp();
        if (HasFatalFailure()) return;
        effect = MustMakeEffect();
        ASSERT_NE(effect, nullptr);
        block = BlockOf(*effect);
    }

    // Writes every parameter at time t.
    void Set(const EffectParams& p, TimeValue t = 0) {
        ASSERT_EQ(block->SetValue(kColor, t, p.color), TRUE);
        ASSERT_EQ(block->SetValue(kRed, t, p.red), TRUE);
        ASSERT_EQ(block->SetValue(kGreen, t, p.green), TRUE);
        ASSERT_EQ(block->SetValue(kBlue, t, p.blue), TRUE);
        ASSERT_EQ(block->SetValue(kIgnoreBg, t, p.ignoreBg), TRUE);
        ASSERT_EQ(block->SetValue(kAlpha, t, p.alpha), TRUE);
        ASSERT_EQ(block->SetValue(kInvert, t, p.invert), TRUE);
    }

    EffectPtr effect;
    IParamBlock* block = nullptr;
};

}  // namespace tarnwick_test
