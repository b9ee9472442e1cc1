// The post-load conversion of an older parameter block: values carried over by parameter id,
// parameters the old block lacks at their type's zero, the old block freed, and nothing done
// to blocks that are current or of a layout nobody described.
#include <gtest/gtest.h>

#include <vector>

#include "IO.h"
#include "TestObjects.h"
#include "tarnhost/ParamBlocks.h"

namespace tarnwick_test {
namespace {

using tarnhost::ParamKey;
using tarnhost::ParamValue;

// Version 1: colour and three ints, animatable, ids 0..3.
ParamBlockDescID kV1[] = {
    {TYPE_RGBA, nullptr, TRUE, 0}, {TYPE_INT, nullptr, TRUE, 1},
    {TYPE_INT, nullptr, TRUE, 2},  {TYPE_INT, nullptr, TRUE, 3},
};
// Version 2: the same four, then an int, an animatable int and an int; id 3 comes before id 2
// to show that values follow ids, not positions.
ParamBlockDescID kV2[] = {
    {TYPE_RGBA, nullptr, TRUE, 0}, {TYPE_INT, nullptr, TRUE, 1},   {TYPE_INT, nullptr, TRUE, 3},
    {TYPE_INT, nullptr, TRUE, 2},  {TYPE_INT, nullptr, FALSE, 4},  {TYPE_INT, nullptr, TRUE, 5},
    {TYPE_RGBA, nullptr, FALSE, 6},
};
ParamVersionDesc kOld[] = {ParamVersionDesc(kV1, 4, 1)};
ParamVersionDesc kCurrent(kV2, 7, 2);

class ParamConversionTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore = tarnhost::LiveParameterBlocks(); }
    void TearDown() override {
        owner.reset();
        tarnhost::FailNextParameterBlocks(0);
        EXPECT_EQ(tarnhost::LiveParameterBlocks(), liveBefore);
    }

    // An owner holding a version-1 block with keys at reference `ref`.
    IParamBlock* OwnVersionOne(int ref = 0) {
        owner = NewNode(ref + 1);
        IParamBlock* b = CreateParameterBlock(kV1, 4, 1);
        EXPECT_NE(b, nullptr);
        if (b == nullptr) return nullptr;
        b->SetValue(0, 0, Color(0.1f, 0.2f, 0.3f));
        b->SetValue(0, 1600, Color(1, 1, 1));
        b->SetValue(1, 0, 40);
        b->SetValue(2, 0, 20);
        b->SetValue(2, 320, 25);
        b->SetValue(3, 0, 30);
        EXPECT_EQ(owner->MakeRefByID(FOREVER, ref, b), REF_SUCCEED);
        return b;
    }

    void Convert(ParamVersionDesc* old, int count, int ref = 0) {
        ParamBlockPLCB plcb(old, count, &kCurrent, owner.get(), ref);
        plcb.proc(nullptr);
    }

    std::size_t liveBefore = 0;
    NodePtr owner;
};

TEST_F(ParamConversionTest, AVersionOneBlockBecomesVersionTwoWithItsValuesCarriedById) {
    IParamBlock* old = OwnVersionOne();
    ASSERT_NE(old, nullptr);
    Convert(kOld, 1);
    IParamBlock* now = owner->Block();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old);
    EXPECT_EQ(now->GetVersion(), 2u);
    ASSERT_EQ(now->NumParams(), 7);
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), liveBefore + 1) << "the old block is freed";
    EXPECT_EQ(owner->setCalls.back(), (std::pair<int, ReferenceTarget*>{0, now}));

    EXPECT_EQ(tarnhost::KeysOf(*now, 0),
              (std::vector<ParamKey>{{0, Color(0.1f, 0.2f, 0.3f)}, {1600, Color(1, 1, 1)}}));
    EXPECT_EQ(tarnhost::KeysOf(*now, 1), (std::vector<ParamKey>{{0, 40}}));
    EXPECT_EQ(tarnhost::KeysOf(*now, 2), (std::vector<ParamKey>{{0, 30}})) << "id 3";
    EXPECT_EQ(tarnhost::KeysOf(*now, 3), (std::vector<ParamKey>{{0, 20}, {320, 25}})) << "id 2";
    // What version 1 lacks starts at its type's zero.
    EXPECT_EQ(tarnhost::StaticValueOf(*now, 4), ParamValue(0));
    EXPECT_TRUE(tarnhost::KeysOf(*now, 5).empty());
    EXPECT_EQ(tarnhost::ValueAt(*now, 5, 999), ParamValue(0));
    EXPECT_EQ(tarnhost::StaticValueOf(*now, 6), ParamValue(Color(0, 0, 0)));
}

TEST_F(ParamConversionTest, TheBlockAtAnotherReferenceIndexIsTheOneConverted) {
    ASSERT_NE(OwnVersionOne(2), nullptr);
    Convert(kOld, 1, 2);
    ASSERT_NE(owner->Block(2), nullptr);
    EXPECT_EQ(owner->Block(2)->GetVersion(), 2u);
}

TEST_F(ParamConversionTest, CurrentAndUndescribedBlocksStayAsTheyAre) {
    IParamBlock* old = OwnVersionOne();
    ASSERT_NE(old, nullptr);
    // Version 1 is not among the described old versions here.
    ParamVersionDesc otherOld[] = {ParamVersionDesc(kV1, 4, 5)};
    Convert(otherOld, 1);
    EXPECT_EQ(owner->Block(), old);
    Convert(nullptr, 0);
    EXPECT_EQ(owner->Block(), old);

    IParamBlock* current = CreateParameterBlock(kV2, 7, 2);
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(owner->MakeRefByID(FOREVER, 0, current), REF_SUCCEED);
    Convert(kOld, 1);
    EXPECT_EQ(owner->Block(), current);
}

TEST_F(ParamConversionTest, WhenTheNewBlockCannotBeMadeTheOldOneStays) {
    IParamBlock* old = OwnVersionOne();
    ASSERT_NE(old, nullptr);
    tarnhost::FailNextParameterBlocks(1);
    Convert(kOld, 1);
    EXPECT_EQ(owner->Block(), old);
    EXPECT_EQ(tarnhost::KeysOf(*old, 1), (std::vector<ParamKey>{{0, 40}}));
}

TEST_F(ParamConversionTest, NothingAtTheReferenceOrNoTargetIsLeftAlone) {
    owner = NewNode();
    Convert(kOld, 1);
    EXPECT_EQ(owner->GetReference(0), nullptr);
    ParamBlockPLCB noTarget(kOld, 1, &kCurrent, nullptr, 0);
    noTarget.proc(nullptr);
    ParamBlockPLCB badIndex(kOld, 1, &kCurrent, owner.get(), -1);
    badIndex.proc(nullptr);
}

TEST_F(ParamConversionTest, FixedAndAnimatedValuesChangeKindAtTimeZeroAndTypesMustAgree) {
    // Old: id 4 animated (keys), id 5 fixed, id 6 an int where the new layout has a colour.
    ParamBlockDescID oldDesc[] = {{TYPE_INT, nullptr, TRUE, 4}, {TYPE_INT, nullptr, FALSE, 5},
                                  {TYPE_INT, nullptr, FALSE, 6}};
    ParamVersionDesc oldVersion[] = {ParamVersionDesc(oldDesc, 3, 1)};
    owner = NewNode();
    IParamBlock* b = CreateParameterBlock(oldDesc, 3, 1);
    ASSERT_NE(b, nullptr);
    b->SetValue(0, -160, 10);
    b->SetValue(0, 160, 30);
    b->SetValue(1, 0, 7);
    b->SetValue(2, 0, 9);
    ASSERT_EQ(owner->MakeRefByID(FOREVER, 0, b), REF_SUCCEED);
    Convert(oldVersion, 1);
    IParamBlock* now = owner->Block();
    ASSERT_NE(now, nullptr);
    ASSERT_EQ(now->GetVersion(), 2u);
    EXPECT_EQ(tarnhost::StaticValueOf(*now, 4), ParamValue(20)) << "its value at time 0";
    EXPECT_EQ(tarnhost::KeysOf(*now, 5), (std::vector<ParamKey>{{0, 7}}));
    EXPECT_EQ(tarnhost::StaticValueOf(*now, 6), ParamValue(Color(0, 0, 0))) << "an int is no colour";
}

}  // namespace
}  // namespace tarnwick_test
