// The working values a pass leaves in the effect, seen through its parameter page: clamped
// values of the frame's time, kept by passes that read nothing.
#include <gtest/gtest.h>

#include "EffectFixture.h"
#include "TestBitmaps.h"
#include "WorkingValues.h"
#include "tarnhost/Time.h"

namespace tarnwick_test {
namespace {

class EffectWorkingValuesTest : public EffectFixture {};

TEST_F(EffectWorkingValuesTest, ANewEffectHoldsTheConstructionValues) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ReadWorkingValues(*e), (WorkingValues{2, 2, 2, 0, false}));
}

TEST_F(EffectWorkingValuesTest, APassLeavesTheValuesAtItsTimeClampedToTheByteScale) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    IParamBlock* block = BlockOf(*e);
    block->SetValue(kRed, 0, -5);
    block->SetValue(kGreen, 0, 300);
    block->SetValue(kBlue, 0, 7);
    block->SetValue(kBlue, tarnhost::FrameTime(10), 107);
    block->SetValue(kAlpha, 0, 400);
    block->SetValue(kIgnoreBg, 0, 1);
    auto frame = SolidBitmap(2, 2, {0, 0, 0, 0});
    e->ApplyEffect(tarnhost::FrameTime(5), frame.get(), nullptr, nullptr);
    EXPECT_EQ(ReadWorkingValues(*e), (WorkingValues{0, 255, 57, 255, true}));

    // Changing the block alone does not change them; the next pass does.
    block->SetValue(kRed, 0, 9);
    block->SetValue(kIgnoreBg, 0, 0);
    EXPECT_EQ(ReadWorkingValues(*e), (WorkingValues{0, 255, 57, 255, true}));
    e->ApplyEffect(0, frame.get(), nullptr, nullptr);
    EXPECT_EQ(ReadWorkingValues(*e), (WorkingValues{9, 255, 7, 255, false}));
}

TEST_F(EffectWorkingValuesTest, PassesThatReadNothingKeepThePreviousValues) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    BlockOf(*e)->SetValue(kRed, 0, 44);
    e->ApplyEffect(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(ReadWorkingValues(*e), (WorkingValues{2, 2, 2, 0, false})) << "no bitmap";

    // A frame of height 0 still reads the parameters.
    auto empty = tarnhost::CreateBitmap(4, 0);
    e->ApplyEffect(0, empty.get(), nullptr, nullptr);
    EXPECT_EQ(ReadWorkingValues(*e), (WorkingValues{44, 2, 2, 0, false}));
}

}  // namespace
}  // namespace tarnwick_test
