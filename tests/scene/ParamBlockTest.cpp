// Parameter blocks: typed values, keys and interpolation, validity narrowing, refused calls,
// change messages, and creation failures on purpose.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "TestObjects.h"
#include "tarnhost/ParamBlocks.h"

namespace tarnwick_test {
namespace {

using tarnhost::ParamKey;
using tarnhost::ParamValue;

// int, float and colour, animatable; then a fixed int.
ParamBlockDescID kDesc[] = {
    {TYPE_INT, nullptr, TRUE, 10},
    {TYPE_FLOAT, nullptr, TRUE, 11},
    {TYPE_RGBA, nullptr, TRUE, 12},
    {TYPE_INT, nullptr, FALSE, 13},
};
// Positions in kDesc, which is what the block's methods take. They are not the parameter ids:
// kColor is position 2 and has id 12, so the enum and the table must keep the same order.
enum { kInt, kFloat, kColor, kFixed };

// Gives each test a fresh four-parameter block of version 7, held at reference 0 of a node. The
// node both keeps the block alive and collects the messages it sends.
class ParamBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the block is made, so TearDown compares against whatever was alive
        // already instead of assuming zero.
        liveBefore = tarnhost::LiveParameterBlocks();
        holder = NewNode();
        block = CreateParameterBlock(kDesc, 4, 7);
        ASSERT_NE(block, nullptr);
        // From here the holder's reference decides how long the block lives; `block` is only a
        // borrowed pointer and the tests never delete it.
        ASSERT_EQ(holder->MakeRefByID(FOREVER, 0, block), REF_SUCCEED);
    }
    void TearDown() override {
        holder.reset();
        EXPECT_EQ(tarnhost::LiveParameterBlocks(), liveBefore) << "the block goes with its holder";
        // A count of pending failures outlives the test that set it, and would make the next SetUp
        // get a null block.
        tarnhost::FailNextParameterBlocks(0);
    }

    // Reads an int through an interval that starts as FOREVER, so what comes back is the value's
    // own validity. The -999 shows up in a failed comparison if the read never wrote a value.
    int IntAt(int i, TimeValue t, Interval* valid = nullptr) {
        int v = -999;
        Interval iv = FOREVER;
        EXPECT_EQ(block->GetValue(i, t, v, iv), TRUE);
        if (valid != nullptr) *valid = iv;
        return v;
    }

    std::size_t liveBefore = 0;
    NodePtr holder;
    IParamBlock* block = nullptr;
};

TEST_F(ParamBlockTest, ANewBlockHoldsItsLayoutAndZeros) {
    EXPECT_EQ(block->NumParams(), 4);
    EXPECT_EQ(block->GetVersion(), 7u);
    EXPECT_EQ(block->GetParamBlock(), block);
    const ParamType types[] = {TYPE_INT, TYPE_FLOAT, TYPE_RGBA, TYPE_INT};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(block->GetParameterType(i), types[i]);
        EXPECT_EQ(block->IsAnimatable(i), i == kFixed ? FALSE : TRUE);
        EXPECT_EQ(block->KeyCount(i), 0);
        // Ids run from 10 in table order, so position i has id 10 + i.
        EXPECT_EQ(tarnhost::ParamInfoOf(*block, i)->id, static_cast<DWORD>(10 + i));
    }
    Interval valid = FOREVER;
    float f = -1;
    Color c(9, 9, 9);
    // An animatable parameter without keys reads as zero and holds for all times, just like a
    // fixed one.
    EXPECT_EQ(IntAt(kInt, 100, &valid), 0);
    EXPECT_EQ(valid, FOREVER);
    EXPECT_EQ(block->GetValue(kFloat, 0, f, valid), TRUE);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(block->GetValue(kColor, 0, c, valid), TRUE);
    EXPECT_EQ(c, Color(0, 0, 0));
    EXPECT_EQ(IntAt(kFixed, -5), 0);
}

TEST_F(ParamBlockTest, CallsOutOfRangeOrOfTheWrongTypeAreRefusedAndTouchNothing) {
    // One accepted write first, so the end of the test can show that the refused writes changed
    // neither the value 5 nor the single key.
    ASSERT_EQ(block->SetValue(kInt, 0, 5), TRUE);
    int i = 77;
    float f = 77;
    Color c(7, 7, 7);
    Interval valid(3, 4);
    // Index 4 is one past the last parameter; the two extremes would expose a bounds check that
    // does arithmetic on the index.
    for (int index : {-1, 4, INT_MAX, INT_MIN}) {
        EXPECT_EQ(block->SetValue(index, 0, 1), FALSE) << index;
        EXPECT_EQ(block->GetValue(index, 0, i, valid), FALSE) << index;
    }
    // The value's type must match the declared one exactly. Nothing is converted, so 1.5f is
    // refused for an int parameter and not cut down to 1.
    EXPECT_EQ(block->SetValue(kInt, 0, 1.5f), FALSE);
    EXPECT_EQ(block->SetValue(kInt, 0, Color(1, 1, 1)), FALSE);
    EXPECT_EQ(block->SetValue(kColor, 0, 3), FALSE);
    EXPECT_EQ(block->GetValue(kInt, 0, f, valid), FALSE);
    EXPECT_EQ(block->GetValue(kFloat, 0, i, valid), FALSE);
    EXPECT_EQ(block->GetValue(kColor, 0, f, valid), FALSE);
    // A refused read leaves both the output variable and the interval as they were, so a caller
    // keeps its own defaults.
    EXPECT_EQ(i, 77);
    EXPECT_EQ(f, 77.0f);
    EXPECT_EQ(c, Color(7, 7, 7));
    EXPECT_EQ(valid, Interval(3, 4));
    EXPECT_EQ(IntAt(kInt, 0), 5);
    EXPECT_EQ(block->KeyCount(kInt), 1);
}

TEST_F(ParamBlockTest, AFixedParameterHoldsOneValueForAllTimes) {
    ASSERT_EQ(block->SetValue(kFixed, 500, 9), TRUE);
    // The last call wins, not the latest time: 4 written at -500 replaces 9 written at 500,
    // because a fixed parameter ignores the time.
    ASSERT_EQ(block->SetValue(kFixed, -500, 4), TRUE);
    Interval valid;
    for (TimeValue t : {INT_MIN, -500, 0, 500, INT_MAX}) {
        valid = FOREVER;
        EXPECT_EQ(IntAt(kFixed, t, &valid), 4) << t;
        EXPECT_EQ(valid, FOREVER) << t;
    }
    EXPECT_EQ(block->KeyCount(kFixed), 0);
    EXPECT_TRUE(tarnhost::KeysOf(*block, kFixed).empty());
}

TEST_F(ParamBlockTest, AnimatedIntsInterpolateRoundedAndNarrowValidityToWhereTheyHold) {
    // 0 at 0, 10 at 100, 10 at 200, -10 at 300; written out of order.
    ASSERT_EQ(block->SetValue(kInt, 200, 10), TRUE);
    ASSERT_EQ(block->SetValue(kInt, 0, 0), TRUE);
    ASSERT_EQ(block->SetValue(kInt, 300, -10), TRUE);
    ASSERT_EQ(block->SetValue(kInt, 100, 10), TRUE);
    // Keys come back sorted by time, whatever the order of the writes.
    EXPECT_EQ(tarnhost::KeysOf(*block, kInt),
              (std::vector<ParamKey>{{0, 0}, {100, 10}, {200, 10}, {300, -10}}));
    struct Case {
        TimeValue t;
        int value;
        Interval valid;
    };
    // Outside the keys the nearest end key's value holds, so validity reaches INT_MIN or INT_MAX.
    // Between two different keys a value is good for that one time only. At 262 the result is 10 +
    // (-20 * 62 / 100) = -2.4, rounded to -2.
    const Case cases[] = {
        {INT_MIN, 0, {INT_MIN, 0}},
        {-50, 0, {INT_MIN, 0}},
        {0, 0, {INT_MIN, 0}},
        {25, 3, {25, 25}},     // 2.5 rounds away from zero
        {50, 5, {50, 50}},
        {100, 10, {100, 200}}, // flat between the equal keys at 100 and 200
        {150, 10, {100, 200}},
        {200, 10, {100, 200}},
        {250, 0, {250, 250}},
        {262, -2, {262, 262}}, // -2.4
        {275, -5, {275, 275}},
        {300, -10, {300, INT_MAX}},
        {INT_MAX, -10, {300, INT_MAX}},
    };
    for (const Case& c : cases) {
        Interval valid;
        EXPECT_EQ(IntAt(kInt, c.t, &valid), c.value) << "t " << c.t;
        EXPECT_EQ(valid, c.valid) << "t " << c.t;
    }
}

TEST_F(ParamBlockTest, ReadsNarrowTheIntervalTheyAreGivenAndNeverWidenIt) {
    ASSERT_EQ(block->SetValue(kInt, 0, 0), TRUE);
    ASSERT_EQ(block->SetValue(kInt, 100, 10), TRUE);
    int v = 0;
    Interval valid(-20, 40);
    ASSERT_EQ(block->GetValue(kFixed, 10, v, valid), TRUE);
    EXPECT_EQ(valid, Interval(-20, 40)) << "a fixed value holds forever";
    ASSERT_EQ(block->GetValue(kInt, -10, v, valid), TRUE);
    // The read keeps the overlap of what it was given and where the value holds: -20..40 with
    // INT_MIN..0 leaves -20..0.
    EXPECT_EQ(valid, Interval(-20, 0));
    // Set again because the previous read cut the interval off at 0; time 30 would have nothing in
    // common with it.
    valid = Interval(-20, 40);
    ASSERT_EQ(block->GetValue(kInt, 30, v, valid), TRUE);
    EXPECT_EQ(valid, Interval(30, 30));
}

TEST_F(ParamBlockTest, FloatsAndColoursInterpolateLinearly) {
    ASSERT_EQ(block->SetValue(kFloat, 0, 1.0f), TRUE);
    ASSERT_EQ(block->SetValue(kFloat, 160, 2.0f), TRUE);
    ASSERT_EQ(block->SetValue(kColor, 0, Color(0, 0, 1)), TRUE);
    ASSERT_EQ(block->SetValue(kColor, 160, Color(1, 0.5f, 0)), TRUE);
    float f = 0;
    Color c;
    Interval valid = FOREVER;
    ASSERT_EQ(block->GetValue(kFloat, 40, f, valid), TRUE);
    // A quarter of the way from 1 to 2: 40 / 160 = 0.25.
    EXPECT_FLOAT_EQ(f, 1.25f);
    ASSERT_EQ(block->GetValue(kColor, 80, c, valid), TRUE);
    // Each channel is interpolated on its own; halfway, green is 0.5 * 0.5 = 0.25 and blue falls
    // from 1 to 0.5.
    EXPECT_FLOAT_EQ(c.r, 0.5f);
    EXPECT_FLOAT_EQ(c.g, 0.25f);
    EXPECT_FLOAT_EQ(c.b, 0.5f);
    EXPECT_TRUE(valid.Empty()) << "two reads at different times have no common span";
}

TEST_F(ParamBlockTest, AWriteAtAKeysTimeReplacesThatKey) {
    ASSERT_EQ(block->SetValue(kInt, 100, 1), TRUE);
    ASSERT_EQ(block->SetValue(kInt, 100, 2), TRUE);
    EXPECT_EQ(tarnhost::KeysOf(*block, kInt), (std::vector<ParamKey>{{100, 2}}));
    // Time -1000 lies before the only key, at 100, so that key's value applies.
    EXPECT_EQ(tarnhost::ValueAt(*block, kInt, -1000), ParamValue(2));
}

TEST_F(ParamBlockTest, DependentsHearAChangeMessageWhenAWriteChangesSomething) {
    // Counts the change messages since the last check and empties the list, so each count covers
    // only the write just before it.
    auto changes = [&] {
        int n = 0;
        for (const Received& r : holder->received) n += r.message == REFMSG_CHANGE;
        holder->received.clear();
        return n;
    };
    ASSERT_EQ(block->SetValue(kInt, 0, 3), TRUE);  // a new key
    // The message carries the parameter's position as its part id and the block as its sender.
    EXPECT_EQ(holder->received, (std::vector<Received>{{REFMSG_CHANGE, PartID{kInt}, block}}));
    holder->received.clear();
    ASSERT_EQ(block->SetValue(kInt, 0, 3), TRUE);  // the same key again
    EXPECT_EQ(changes(), 0);
    ASSERT_EQ(block->SetValue(kInt, 0, 4), TRUE);
    EXPECT_EQ(changes(), 1);
    // A new block's fixed parameter starts at zero, so writing 0 changes nothing and sends
    // nothing.
    ASSERT_EQ(block->SetValue(kFixed, 0, 0), TRUE);  // already 0
    EXPECT_EQ(changes(), 0);
    ASSERT_EQ(block->SetValue(kFixed, 0, 8), TRUE);
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(block->SetValue(kFixed, 0, 1.0f), FALSE);
    EXPECT_EQ(changes(), 0);
}

TEST_F(ParamBlockTest, WritesAreLoggedOnlyWhileRecording) {
    tarnhost::ClearParamWrites();
    ASSERT_EQ(block->SetValue(kInt, 0, 1), TRUE);
    tarnhost::RecordParamWrites(true);
    ASSERT_EQ(block->SetValue(kInt, 10, 2), TRUE);
    ASSERT_EQ(block->SetValue(kColor, 20, Color(1, 2, 3)), TRUE);
    // Refused writes are not logged, even while recording is on.
    EXPECT_EQ(block->SetValue(kColor, 20, 5), FALSE);
    tarnhost::RecordParamWrites(false);
    ASSERT_EQ(block->SetValue(kInt, 30, 3), TRUE);
    // Only the two accepted writes made between switching recording on and off appear, in call
    // order.
    EXPECT_EQ(tarnhost::ParamWrites(), (std::vector<tarnhost::ParamWrite>{
                                           {block, kInt, 10, 2}, {block, kColor, 20, Color(1, 2, 3)}}));
    // The log entries hold the block's pointer, and TearDown is about to free that block.
    tarnhost::ClearParamWrites();
}

// No node references the blocks made here, so the test must free each one itself with DeleteThis.
TEST(ParamBlockCreationTest, FailsOnPurposeAsOftenAsAskedAndOnBadLayouts) {
    const std::size_t live = tarnhost::LiveParameterBlocks();
    // Each failed creation uses up one of the two requested failures, so the third call succeeds.
    tarnhost::FailNextParameterBlocks(2);
    EXPECT_EQ(CreateParameterBlock(kDesc, 4, 1), nullptr);
    EXPECT_EQ(CreateParameterBlock(kDesc, 4, 1), nullptr);
    IParamBlock* third = CreateParameterBlock(kDesc, 4, 1);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), live + 1);
    third->DeleteThis();
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), live);

    ParamBlockDescID unknownType[] = {{static_cast<ParamType>(3), nullptr, TRUE, 0}};
    EXPECT_EQ(CreateParameterBlock(unknownType, 1, 1), nullptr);
    // A null table is refused when it claims three parameters, but is accepted below with a count
    // of zero, giving a block without parameters.
    EXPECT_EQ(CreateParameterBlock(nullptr, 3, 1), nullptr);
    EXPECT_EQ(CreateParameterBlock(kDesc, -1, 1), nullptr);
    IParamBlock* empty = CreateParameterBlock(nullptr, 0, 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->NumParams(), 0);
    empty->DeleteThis();
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), live);
}

}  // namespace
}  // namespace tarnwick_test
