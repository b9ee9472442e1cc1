// The effect object as the host sees it: construction with its block and defaults, identity,
// references, the name and dimension queries, other reference messages, saving and loading.
#include <gtest/gtest.h>

#include <cstring>
#include <variant>
#include <vector>

#include "EffectFixture.h"
#include "IO.h"
#include "ParamDimension.h"
#include "tarnhost/EffectRender.h"
#include "tarnhost/References.h"
#include "tarnhost/Reports.h"
#include "TestBitmaps.h"

namespace tarnwick_test {
namespace {

using tarnhost::ParamInfo;
using tarnhost::ParamKey;
using tarnhost::ParamValue;
using tarnhost::ParamWrite;

// Checks an effect made by the module's descriptor from the host's side: its parameter block, its
// answers to queries and messages, and what it saves and registers on loading. Most tests make an
// effect through the fixture, take the block from reference 0 with BlockOf, then compare results
// with what the tarnhost recorders saw. Where a test must know which block the effect really uses,
// it runs a pass over a tiny bitmap and looks at the alpha. The recorders and the count of live
// blocks outlast a single effect, so tests clear or arm them first and compare counts with one
// taken beforehand.
class EffectObjectTest : public EffectFixture {};

// ---- Construction ---------------------------------------------------------------------------

class EffectConstructionTest : public EffectFixture, public ::testing::WithParamInterface<BOOL> {};

// Runs with the loading flag FALSE and TRUE; an effect created for loading must get the same full
// block as a new one.
TEST_P(EffectConstructionTest, MakesAVersionTwoBlockAsReferenceZeroWithTheLayoutOfSevenParameters) {
    // Taken before creation, because the check below is on the difference of one block, not on the
    // absolute number alive.
    const std::size_t before = tarnhost::LiveParameterBlocks();
    EffectPtr e = NewEffect(GetParam());
    ASSERT_NE(e, nullptr);
    IParamBlock* block = BlockOf(*e);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(tarnhost::IsHostParamBlock(block));
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), before + 1);
    EXPECT_EQ(block->GetVersion(), 2u);
    ASSERT_EQ(block->NumParams(), 7);
    EXPECT_EQ(block->DependentCount(), 1) << "the effect is the block's only dependent";

    // Each row is type, animatable, id, and the id equals the index. The two rows that cannot be
    // animated, 4 and 6, are the on/off switches kIgnoreBg and kInvert.
    const std::vector<ParamInfo> layout{
        {TYPE_RGBA, true, 0}, {TYPE_INT, true, 1},  {TYPE_INT, true, 2},  {TYPE_INT, true, 3},
        {TYPE_INT, false, 4}, {TYPE_INT, true, 5}, {TYPE_INT, false, 6},
    };
    for (int i = 0; i < 7; ++i) EXPECT_EQ(tarnhost::ParamInfoOf(*block, i), layout[i]) << "parameter " << i;
    // Index 7 is one past the end and must give no info, which confirms that the block stops at
    // seven parameters.
    EXPECT_FALSE(tarnhost::ParamInfoOf(*block, 7).has_value());
    // The fixture's TearDown does not clear assert reports, so this also depends on other tests
    // leaving none behind.
    EXPECT_TRUE(tarnhost::AssertReports().empty());
}

TEST_P(EffectConstructionTest, WritesTheDefaultsAtTimeZeroInTheirOrder) {
    // Clearing first and recording just around the creation keeps foreign writes out of the list
    // compared below.
    tarnhost::ClearParamWrites();
    tarnhost::RecordParamWrites(true);
    EffectPtr e = NewEffect(GetParam());
    tarnhost::RecordParamWrites(false);
    ASSERT_NE(e, nullptr);
    IParamBlock* block = BlockOf(*e);
    ASSERT_NE(block, nullptr);
    // Rows are block, index, time, value. The vectors are compared in order, so the sequence
    // counts too: index 3 (green) is written before index 2 (blue), unlike the order in the
    // layout.
    const std::vector<ParamWrite> want{
        {block, 0, 0, Color(0, 0, 1)}, {block, 1, 0, 2}, {block, 3, 0, 2}, {block, 2, 0, 2},
        {block, 4, 0, 0},              {block, 5, 0, 0}, {block, 6, 0, 0},
    };
    EXPECT_EQ(tarnhost::ParamWrites(), want);

    // Animatable parameters hold one key at 0; the others a plain value.
    EXPECT_EQ(tarnhost::KeysOf(*block, 0), (std::vector<ParamKey>{{0, Color(0, 0, 1)}}));
    for (int i : {1, 2, 3}) EXPECT_EQ(tarnhost::KeysOf(*block, i), (std::vector<ParamKey>{{0, 2}})) << i;
    // Alpha defaults to 0 like the two switches but is animatable, so its 0 is stored as a key at
    // time 0 and not as a plain value.
    EXPECT_EQ(tarnhost::KeysOf(*block, 5), (std::vector<ParamKey>{{0, 0}}));
    EXPECT_EQ(tarnhost::StaticValueOf(*block, 4), ParamValue(0));
    EXPECT_EQ(tarnhost::StaticValueOf(*block, 6), ParamValue(0));
}

INSTANTIATE_TEST_SUITE_P(LoadingFlag, EffectConstructionTest, ::testing::Values(FALSE, TRUE));

// The expected report includes a line number, so moving the reporting statement in the effect's
// source means changing the 175 here and in the test's name.
TEST_F(EffectObjectTest, ABlockThatCannotBeMadeIsReportedAtLine175AndLeavesAnInertEffect) {
    tarnhost::ClearAssertReports();
    const std::size_t before = tarnhost::LiveParameterBlocks();
    // The argument is the number of creations to fail. With 1, the effect made at the end of this
    // test gets a block again.
    tarnhost::FailNextParameterBlocks(1);
    EffectPtr e = NewEffect();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(tarnhost::AssertReports(),
              (std::vector<tarnhost::AssertReport>{{175, "TarnEffect.cpp"}}));
    EXPECT_EQ(e->GetReference(0), nullptr);
    EXPECT_EQ(e->SubAt(0), nullptr);
    // The count of references stays 1 with no block behind it; a caller has to be ready for
    // reference 0 to be null.
    EXPECT_EQ(e->NumRefs(), 1);
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), before);

    // Nothing to key with: the pass touches nothing and reports nothing.
    auto bitmap = SolidBitmap(3, 2, {0, 0, 0xFF00, 0x1234});
    // These pixels equal the default key, so a pass that ran would turn their alpha from 0x1234 to
    // 0. Equal pixels therefore prove that it stopped.
    const auto pixels = PixelsOf(*bitmap);
    tarnhost::RecordingAbortCallback cb;
    e->ApplyEffect(0, bitmap.get(), nullptr, &cb);
    EXPECT_EQ(PixelsOf(*bitmap), pixels);
    // Not even the title is reported, unlike a pass over a bitmap without rows, which does send
    // it.
    EXPECT_TRUE(cb.Events().empty());
    EXPECT_EQ(tarnhost::Calls(*bitmap).rowReads, 0u);

    // The next effect gets its block again.
    EffectPtr next = NewEffect();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(BlockOf(*next), nullptr);
    // Still the single report from the first effect, so the second creation added none.
    EXPECT_EQ(tarnhost::AssertReports().size(), 1u);
    // Left in place, the report would break the construction tests, which expect an empty list.
    tarnhost::ClearAssertReports();
}

// Two effects are used so that the counts show each deletion freeing one block, its own, and
// leaving the other effect's alive: two above the start, then one, then none.
TEST_F(EffectObjectTest, DeletingTheEffectFreesItsBlock) {
    const std::size_t before = tarnhost::LiveParameterBlocks();
    EffectPtr a = MustMakeEffect();
    EffectPtr b = MustMakeEffect();
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), before + 2);
    a.reset();
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), before + 1);
    b.reset();
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), before);
}

// ---- Identity and references ----------------------------------------------------------------

TEST_F(EffectObjectTest, AnswersItsIdentity) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    // The string starts with other text, so a ClassNameText that wrote nothing would fail the
    // comparison.
    CStr name("stale");
    e->ClassNameText(name);
    EXPECT_STREQ(name.data(), "Tarnwick Effect");
    EXPECT_EQ(e->ClassID(), Class_ID(0x64e53c27, 0x1e6118a0));
    EXPECT_EQ(e->SuperClassID(), 0x1090u);
    EXPECT_STREQ(e->EffectName().data(), "Tarnwick Effect");
}

TEST_F(EffectObjectTest, HasOneReferenceAndOneSubAnimWhateverTheIndexAsked) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    IParamBlock* block = BlockOf(*e);
    EXPECT_EQ(e->NumRefs(), 1);
    EXPECT_EQ(e->SubCount(), 1);
    // Negative and far too large indices are included: the effect ignores the index instead of
    // answering null for one out of range.
    for (int i : {0, 1, 5, -1, 1000}) {
        EXPECT_EQ(e->GetReference(i), block) << i;
        EXPECT_EQ(e->SubAt(i), static_cast<Animatable*>(block)) << i;
        EXPECT_STREQ(e->SubAnimName(i).data(), "") << i;
    }
}

TEST_F(EffectObjectTest, AReplacedBlockIsFreedAndTheEffectKeysWithTheNewOne) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    // Counted after the effect has its own block. Creating the new block adds one and replacing
    // the old one removes one, so the total must come back to this number.
    const std::size_t before = tarnhost::LiveParameterBlocks();
    // Kept for its address alone. Once the reference is replaced the old block is gone, so this
    // pointer must not be followed after that.
    IParamBlock* old = BlockOf(*e);
    // The same layout, with a key colour of pure red.
    std::vector<ParamBlockDescID> desc{{TYPE_RGBA, nullptr, TRUE, 0}, {TYPE_INT, nullptr, TRUE, 1},
                                       {TYPE_INT, nullptr, TRUE, 2},  {TYPE_INT, nullptr, TRUE, 3},
                                       {TYPE_INT, nullptr, FALSE, 4}, {TYPE_INT, nullptr, TRUE, 5},
                                       {TYPE_INT, nullptr, FALSE, 6}};
    // The count and version passed here must agree with the descriptor array above. Invert is not
    // written afterwards, and the alphas expected below hold only if it reads as 0.
    IParamBlock* fresh = CreateParameterBlock(desc.data(), 7, 2);
    ASSERT_NE(fresh, nullptr);
    fresh->SetValue(kColor, 0, Color(1, 0, 0));
    // A threshold of 0 matches nothing, not even the key colour itself, so all three need a
    // positive value before the red pixel can match.
    for (int i : {kRed, kGreen, kBlue}) fresh->SetValue(i, 0, 2);
    EXPECT_EQ(e->MakeRefByID(FOREVER, 0, fresh), REF_SUCCEED);
    EXPECT_EQ(e->GetReference(0), fresh);
    EXPECT_NE(old, fresh);
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), before) << "the old block goes as the new one comes";

    // The first pixel is exactly the new key (1.0 becomes 255 * 256 = 0xFF00); the second is
    // 0xFF00 away from it on both red and blue. The starting alpha of 7 is neither possible
    // result, so an unkeyed pixel would show.
    auto bitmap = MakeBitmap(2, 1, [](int x, int) {
        return x == 0 ? BMM_Color_64{0xFF00, 0, 0, 7} : BMM_Color_64{0, 0, 0xFF00, 7};
    });
    e->ApplyEffect(0, bitmap.get(), nullptr, nullptr);
    EXPECT_EQ(PixelsOf(*bitmap)[0].a, 0) << "red matches the new key";
    EXPECT_EQ(PixelsOf(*bitmap)[1].a, 0xFFFF) << "blue no longer does";
}

TEST_F(EffectObjectTest, AReferenceToSomethingOtherThanABlockLeavesTheEffectWithoutOne) {
    EffectPtr e = MustMakeEffect();
    // Locals are destroyed in reverse order, so this effect is deleted before e, the one that was
    // given it as a reference.
    EffectPtr other = MustMakeEffect();
    ASSERT_TRUE(e && other);
    e->SetReference(0, other.get());
    EXPECT_EQ(e->GetReference(0), nullptr);
    auto bitmap = SolidBitmap(2, 2, {1, 2, 3, 4});
    // Blue 3 is far from the default key's 0xFF00, so a pass that ran would set this alpha of 4 to
    // 0xFFFF.
    const auto pixels = PixelsOf(*bitmap);
    e->ApplyEffect(0, bitmap.get(), nullptr, nullptr);
    EXPECT_EQ(PixelsOf(*bitmap), pixels);
}

TEST_F(EffectObjectTest, ABlockDeletedUnderTheEffectIsForgottenNotFollowed) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    // The block is deleted directly while the effect still refers to it. The effect has to drop
    // its pointer on being told, or GetReference and the pass below would use freed memory.
    BlockOf(*e)->DeleteThis();
    EXPECT_EQ(e->GetReference(0), nullptr);
    auto bitmap = SolidBitmap(2, 2, {1, 2, 3, 4});
    const auto pixels = PixelsOf(*bitmap);
    e->ApplyEffect(0, bitmap.get(), nullptr, nullptr);
    EXPECT_EQ(PixelsOf(*bitmap), pixels);
}

// ---- Name and dimension queries -------------------------------------------------------------

struct NameCase {
    int index;
    const char* name;
};

// GoogleTest calls this to print the parameter in test listings and failure messages.
void PrintTo(const NameCase& c, std::ostream* os) { *os << "index " << c.index; }

class EffectNameQueryTest : public EffectFixture, public ::testing::WithParamInterface<NameCase> {};

TEST_P(EffectNameQueryTest, AssignsTheParameterNameIntoTheRecordAndAnswersStop) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    const auto [index, name] = GetParam();
    // The record starts with old text. The exact comparison below then fails if the name is
    // appended to it as well as if nothing is written.
    const tarnhost::ParamNameAnswer answer = tarnhost::AskParamName(*e, index, "left over from before");
    EXPECT_EQ(answer.result, REF_STOP);
    EXPECT_EQ(answer.name, name);
    EXPECT_EQ(answer.index, index) << "the index is left as it was";
}

// Index 2 is Blue and 3 is Green, matching the enum in the fixture. Indices outside 0..6, up to
// both ends of int, get the fallback name and still answer REF_STOP. The smallest int is written
// as -2147483647 - 1 because 2147483648 does not fit an int before the minus is applied.
INSTANTIATE_TEST_SUITE_P(
    EveryIndex, EffectNameQueryTest,
    ::testing::Values(NameCase{0, "Color"}, NameCase{1, "Red"}, NameCase{2, "Blue"},
                      NameCase{3, "Green"}, NameCase{4, "Ignore Background"}, NameCase{5, "Alpha"},
                      NameCase{6, "Invert effect"}, NameCase{7, "DontShootTheProgrammer!"},
                      NameCase{9, "DontShootTheProgrammer!"}, NameCase{-1, "DontShootTheProgrammer!"},
                      NameCase{-2147483647 - 1, "DontShootTheProgrammer!"},
                      NameCase{2147483647, "DontShootTheProgrammer!"}));

TEST_F(EffectObjectTest, ANameQueryAssignsIntoTheStringObjectAlreadyInTheRecord) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    GetParamName record{CStr("x"), 3};
    CStr* const where = &record.name;
    // The record's address travels in the part id. It is held in a named variable so that the test
    // can check afterwards that the effect wrote through it and did not replace it.
    PartID part = reinterpret_cast<PartID>(&record);
    EXPECT_EQ(e->OnReferenceChanged(FOREVER, nullptr, part, REFMSG_GET_PARAM_NAME), REF_STOP);
    EXPECT_EQ(&record.name, where);
    EXPECT_STREQ(record.name.data(), "Green");
    EXPECT_EQ(record.index, 3);
    EXPECT_EQ(part, reinterpret_cast<PartID>(&record)) << "the part id itself is not changed";
}

struct DimCase {
    int index;
    // True expects stdColor255Dim, false expects defaultDim.
    bool color255;
};

void PrintTo(const DimCase& c, std::ostream* os) { *os << "index " << c.index; }

class EffectDimQueryTest : public EffectFixture, public ::testing::WithParamInterface<DimCase> {};

TEST_P(EffectDimQueryTest, OverwritesTheRecordsDimensionAndAnswersStop) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    const auto [index, color255] = GetParam();
    ParamDimension* const want = color255 ? stdColor255Dim : defaultDim;
    // Start from the other dimension, so that a query that writes nothing shows.
    const tarnhost::ParamDimAnswer answer =
        tarnhost::AskParamDim(*e, index, color255 ? defaultDim : stdColor255Dim);
    EXPECT_EQ(answer.result, REF_STOP);
    EXPECT_EQ(answer.dim, want);
    EXPECT_EQ(answer.index, index);
    // The direct call has to agree with the answer given through the reference message.
    EXPECT_EQ(e->DimensionOfParam(index), want);
}

// The colour at index 0 is the one parameter shown on the byte scale. Indices with no parameter, 7
// and -1, still get defaultDim and not null.
INSTANTIATE_TEST_SUITE_P(EveryIndex, EffectDimQueryTest,
                         ::testing::Values(DimCase{0, true}, DimCase{1, false}, DimCase{2, false},
                                           DimCase{3, false}, DimCase{4, false}, DimCase{5, false},
                                           DimCase{6, false}, DimCase{7, false}, DimCase{-1, false}));

TEST_F(EffectObjectTest, HostDimensionsShowColoursOnTheByteScale) {
    ASSERT_NE(defaultDim, nullptr);
    ASSERT_NE(stdColor255Dim, nullptr);
    EXPECT_NE(defaultDim, stdColor255Dim);
    EXPECT_EQ(stdColor255Dim->DimensionType(), DIM_COLOR255);
    EXPECT_FLOAT_EQ(stdColor255Dim->Convert(1.0f), 255.0f);
    // 51 / 255 is 0.2, which a float cannot hold exactly, so the comparison allows for rounding.
    EXPECT_FLOAT_EQ(stdColor255Dim->UnConvert(51.0f), 0.2f);
    EXPECT_FLOAT_EQ(defaultDim->Convert(7.5f), 7.5f);
}

// ---- Other messages -------------------------------------------------------------------------

TEST_F(EffectObjectTest, ChangeAndUnknownMessagesAnswerSucceedAndTouchNothing) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    IParamBlock* block = BlockOf(*e);
    // Recording starts after the effect exists, so its default writes are not in the list that
    // must stay empty.
    tarnhost::RecordParamWrites(true);
    const RefMessage messages[] = {REFMSG_CHANGE, 0, 1, 79, 81, 250, 253, 0xFFFFFFFFu};
    for (RefMessage m : messages) {
        // A record whose address rides in the part id must stay as it is.
        GetParamName name{CStr("untouched"), 3};
        GetParamDim dim{nullptr, 0};
        // Each message goes out twice, once with each kind of record in the part id, because the
        // handler cannot tell from the address which one it was given. Treating a message as a
        // name or dimension query by mistake would change one of the records.
        EXPECT_EQ(tarnhost::SendRefMessage(*e, m, reinterpret_cast<PartID>(&name)), REF_SUCCEED) << m;
        EXPECT_EQ(tarnhost::SendRefMessage(*e, m, reinterpret_cast<PartID>(&dim)), REF_SUCCEED) << m;
        EXPECT_STREQ(name.name.data(), "untouched") << m;
        EXPECT_EQ(dim.dim, nullptr) << m;
    }
    EXPECT_TRUE(tarnhost::ParamWrites().empty());
    EXPECT_EQ(BlockOf(*e), block);
    EXPECT_EQ(tarnhost::KeysOf(*block, kRed), (std::vector<ParamKey>{{0, 2}}));
}

TEST_F(EffectObjectTest, TheBlockTellsTheEffectWhenAValueChanges) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    IParamBlock* block = BlockOf(*e);
    // The effect answers the block's change message; a value written shows in the next pass.
    EXPECT_EQ(block->SetValue(kInvert, 0, 1), TRUE);
    // This pixel matches the key. It would become 0 with invert off and stay 0x4444 without a
    // pass, so 0xFFFF proves that the new value was read.
    auto bitmap = SolidBitmap(1, 1, {0, 0, 0xFF00, 0x4444});
    e->ApplyEffect(0, bitmap.get(), nullptr, nullptr);
    EXPECT_EQ(PixelsOf(*bitmap)[0].a, 0xFFFF);
}

// ---- Saving and loading ---------------------------------------------------------------------

// A load context that records the callbacks registered with it; its chunks can be made to fail.
class RecordingLoad : public ILoad {
public:
    explicit RecordingLoad(bool fail) : fail_(fail) {}
    // Registered callbacks belong to this context and are deleted with it, so pointers reached
    // through them are good only while it lives.
    ~RecordingLoad() {
        for (PostLoadCallback* cb : callbacks) delete cb;
    }
    // IO_END on the first call means there are no chunks to read; IO_ERROR makes the load fail at
    // once.
    IOResult OpenChunk() override { return fail_ ? IO_ERROR : IO_END; }
    WORD CurChunkID() override { return 0; }
    IOResult CloseChunk() override { return IO_ERROR; }
    IOResult Read(void*, DWORD, DWORD* read) override {
        if (read != nullptr) *read = 0;
        return IO_ERROR;
    }
    void RegisterPostLoadCallback(PostLoadCallback* cb) override { callbacks.push_back(cb); }

    std::vector<PostLoadCallback*> callbacks;

private:
    bool fail_;
};

class EffectLoadTest : public EffectFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(EffectLoadTest, RegistersOneConversionOfReferenceZeroFromVersionOneAndAnswersOk) {
    EffectPtr e = NewEffect(TRUE);
    ASSERT_NE(e, nullptr);
    RecordingLoad load(/*fail=*/GetParam());
    // Expected for the failing context as well: Load does not pass the chunk error on, and the
    // callback is still registered.
    EXPECT_EQ(e->Load(&load), IO_OK);
    ASSERT_EQ(load.callbacks.size(), 1u);
    auto* plcb = dynamic_cast<ParamBlockPLCB*>(load.callbacks[0]);
    ASSERT_NE(plcb, nullptr) << "the callback converts parameter blocks";
    // The target and reference number tell the converter which block to work on: reference 0 of
    // this very effect.
    EXPECT_EQ(plcb->targ, e.get());
    EXPECT_EQ(plcb->pbRefNum, 0);
    ASSERT_EQ(plcb->count, 1);
    ASSERT_NE(plcb->versions, nullptr);
    EXPECT_EQ(plcb->versions[0].version, 1u);
    ASSERT_EQ(plcb->versions[0].count, 4);
    // Version 1 holds the colour and the three thresholds. They keep their ids, types and
    // animatable flags in version 2, which adds ids 4 to 6.
    const DWORD v1Types[] = {TYPE_RGBA, TYPE_INT, TYPE_INT, TYPE_INT};
    for (int i = 0; i < 4; ++i) {
        const ParamBlockDescID& d = plcb->versions[0].desc[i];
        EXPECT_EQ(static_cast<DWORD>(d.type), v1Types[i]) << i;
        EXPECT_EQ(d.user, nullptr) << i;
        EXPECT_EQ(d.animatable, TRUE) << i;
        EXPECT_EQ(d.id, static_cast<DWORD>(i)) << i;
    }
    ASSERT_NE(plcb->curVersion, nullptr);
    EXPECT_EQ(plcb->curVersion->version, 2u);
    ASSERT_EQ(plcb->curVersion->count, 7);
    // This has to stay in step with the layout a new effect's block gets, checked in the
    // construction test.
    const BOOL v2Animatable[] = {TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE};
    for (int i = 0; i < 7; ++i) {
        const ParamBlockDescID& d = plcb->curVersion->desc[i];
        EXPECT_EQ(static_cast<DWORD>(d.type), i == 0 ? DWORD{TYPE_RGBA} : DWORD{TYPE_INT}) << i;
        EXPECT_EQ(d.animatable, v2Animatable[i]) << i;
        EXPECT_EQ(d.id, static_cast<DWORD>(i)) << i;
        EXPECT_EQ(d.user, nullptr) << i;
    }
    // Against a block that is already current, the conversion changes nothing.
    IParamBlock* block = BlockOf(*e);
    // Called by hand, since the recording context stores callbacks and does not run them.
    plcb->proc(&load);
    EXPECT_EQ(BlockOf(*e), block);
}

INSTANTIATE_TEST_SUITE_P(BaseLoadOkOrFailing, EffectLoadTest, ::testing::Bool());

// Records the chunks an object saves; writes can be made to fail.
class RecordingSave : public ISave {
public:
    explicit RecordingSave(bool fail) : fail_(fail) {}
    void BeginChunk(WORD id) override { opened.push_back(id); }
    void EndChunk() override { ++closed; }
    // A failing write reports 0 bytes with the error, a good one reports the full count. The bytes
    // themselves are not kept.
    IOResult Write(const void*, DWORD bytes, DWORD* written) override {
        *written = fail_ ? 0 : bytes;
        return fail_ ? IO_ERROR : IO_OK;
    }
    std::vector<WORD> opened;
    // Just a count, so the test can compare it with the number opened but not see how chunks were
    // nested.
    int closed = 0;

private:
    bool fail_;
};

TEST_F(EffectObjectTest, SaveIsTheBaseSaveAndItsAnswer) {
    EffectPtr e = MustMakeEffect();
    ASSERT_NE(e, nullptr);
    RecordingSave good(false);
    EXPECT_EQ(e->Save(&good), IO_OK);
    // Guards the comparison at the end: two empty lists would be equal and prove nothing.
    EXPECT_FALSE(good.opened.empty());
    EXPECT_EQ(good.closed, static_cast<int>(good.opened.size()));
    RecordingSave bad(true);
    // The failed write has to come back through Save as its own answer.
    EXPECT_EQ(e->Save(&bad), IO_ERROR);
    EXPECT_EQ(bad.opened, good.opened) << "the effect adds nothing of its own";
}

}  // namespace
}  // namespace tarnwick_test
