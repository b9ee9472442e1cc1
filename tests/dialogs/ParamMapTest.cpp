// Parameter maps over a block made by the runtime, on a page of the tests' own template:
// showing values, writing edits back, refreshing, switching blocks and the user procedure.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DialogTestSupport.h"
#include "ParamMap.h"
#include "tarnhost/Controls.h"
#include "tarnhost/ParamBlocks.h"
#include "tarnhost/RenderPanel.h"
#include "tarnhost/Windows.h"

namespace {

using namespace tarnhost;

// Opens a page of controls over a parameter block and checks that values travel both ways between
// them. A table of rows ties each block index to control IDs; CreateRParamMap turns table, block
// and panel into a map with a live page. Values written to the block show when the page opens or
// is invalidated, while simulated user edits go through the controls into the block at the panel's
// time. A user procedure can be attached to hear the page's messages after the map has handled
// them. Each test must destroy its own map, since teardown compares the counts of live maps and
// control interfaces.
enum { kSwatch = 40, kIntEdit = 41, kIntSpin = 42, kFloatEdit = 43, kFloatSpin = 44, kBox = 45 };

// Holds a block as its reference and records what the block tells it.
struct Dependent : ReferenceMaker {
    ReferenceTarget* ref = nullptr;
    std::vector<RefMessage> messages;
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int) override { return ref; }
    void SetReference(int, ReferenceTarget* t) override { ref = t; }
    // Takes every notification whatever its sender or part, so tests can compare the exact list,
    // and clear it first to leave out setup.
    RefResult OnReferenceChanged(Interval, ReferenceTarget*, PartID&, RefMessage m) override {
        messages.push_back(m);
        return REF_SUCCEED;
    }
};

// A user procedure that records its messages, and whether the page still existed at Dispose.
struct UserProc final : ParamMapUserDlgProc {
    struct Got {
        UINT message;
        HWND page;
        WPARAM wParam;
    };
    // These point into the test's own locals, because the object deletes itself in Dispose and the
    // test reads the outcome afterwards.
    std::vector<Got>* log;
    bool* disposed;
    bool* pageAliveAtDispose;
    IParamMap* mapAtDispose = nullptr;
    std::function<void(UINT, WPARAM)> onMessage;

    UserProc(std::vector<Got>* l, bool* d, bool* alive) : log(l), disposed(d), pageAliveAtDispose(alive) {}
    BOOL HandleMessage(TimeValue, IParamMap* map, HWND page, UINT m, WPARAM wp, LPARAM) override {
        log->push_back({m, page, wp});
        if (onMessage) onMessage(m, wp);
        // Dispose gets no arguments, so the map is remembered here for its question whether the
        // page still exists.
        last = map;
        return FALSE;
    }
    void Dispose() override {
        *disposed = true;
        *pageAliveAtDispose = last && IsWindow(last->GetHWnd());
        // Instances must come from new, and nothing may touch them after Dispose.
        delete this;
    }
    // Null until the first message; Dispose then reports the page as gone instead of dereferencing
    // it.
    IParamMap* last = nullptr;
};

class ParamMaps : public ::testing::Test {
protected:
    void SetUp() override {
        InitCustomControls(nullptr);
        block = MakeBlock(holder);
        other = MakeBlock(otherHolder);
        // The first number of a row is the index in the block, matching the descriptors in
        // MakeBlock; the rest name the control or the edit and spinner pair, with limits and step.
        rows = {
            ParamUIDesc(0, TYPE_COLORSWATCH, kSwatch),
            ParamUIDesc(1, EDITTYPE_INT, kIntEdit, kIntSpin, 0.0f, 255.0f, 1.0f, defaultDim),
            ParamUIDesc(2, EDITTYPE_FLOAT, kFloatEdit, kFloatSpin, 0.0f, 1.0f, 0.01f, defaultDim),
            ParamUIDesc(3, TYPE_SINGLECHEKBOX, kBox),
        };
        maps = LiveParamMapCount();
    }
    void TearDown() override {
        // Write recording is shared state, and a test stopped by a failed ASSERT may have left it
        // on.
        RecordParamWrites(false);
        ClearParamWrites();
        holder.DeleteAllRefsFromMe();
        otherHolder.DeleteAllRefsFromMe();
        // Compared with the count from SetUp, so only maps this test left behind are reported.
        EXPECT_EQ(LiveParamMapCount(), maps);
        EXPECT_EQ(OutstandingSpinnerInterfaces(), 0u);
        EXPECT_EQ(OutstandingSwatchInterfaces(), 0u);
    }
    IParamBlock* MakeBlock(Dependent& d) {
        // Parameters 0 to 2 are animatable and get keys; 3, the check box, is not and holds a
        // single static value.
        static ParamBlockDescID desc[] = {
            {TYPE_RGBA, nullptr, TRUE, 0},
            {TYPE_INT, nullptr, TRUE, 1},
            {TYPE_FLOAT, nullptr, TRUE, 2},
            {TYPE_INT, nullptr, FALSE, 3},
        };
        IParamBlock* b = CreateParameterBlock(desc, 4, 1);
        EXPECT_NE(b, nullptr);
        // The holder's reference is what brings the block's change messages to it, and TearDown
        // drops it again.
        d.MakeRefByID(FOREVER, 0, b);
        return b;
    }
    IParamMap* Open(IParamArray* on) {
        return CreateRParamMap(rows.data(), static_cast<int>(rows.size()), on, &panel, res.Module(),
                               MAKEINTRESOURCEA(tarnwick_test::kCustomDialog), "Test Page", 0);
    }
    HWND Control(IParamMap* map, int id) { return GetDlgItem(map->GetHWnd(), id); }
    int IntAt(IParamBlock* b, int i, TimeValue t) {
        // -1 comes back if GetValue writes nothing; none of the tests stores that value.
        int v = -1;
        Interval valid = FOREVER;
        b->GetValue(i, t, v, valid);
        return v;
    }

    tarnwick_test::TestResources res;
    RenderEffectsPanel panel;
    Dependent holder, otherHolder;
    IParamBlock* block = nullptr;
    IParamBlock* other = nullptr;
    std::vector<ParamUIDesc> rows;
    std::size_t maps = 0;
};

TEST_F(ParamMaps, ThePageShowsTheBlocksValuesWhenItOpens) {
    block->SetValue(0, 0, Color(1.0f, 0.5f, 0.0f));
    block->SetValue(1, 0, 7);
    block->SetValue(2, 0, 0.25f);
    block->SetValue(3, 0, 1);
    IParamMap* map = Open(block);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(panel.Pages().size(), 1u);
    EXPECT_EQ(panel.Pages()[0].title, "Test Page");
    EXPECT_EQ(map->GetHWnd(), panel.Pages()[0].window);
    EXPECT_TRUE(IsWindowVisible(map->GetHWnd()));
    // 0.5 * 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(SwatchColor(Control(map, kSwatch)), RGB(255, 128, 0));
    EXPECT_EQ(ReadSpinner(Control(map, kIntSpin))->value, 7);
    EXPECT_EQ(WindowText(Control(map, kIntEdit)), "7");
    EXPECT_FLOAT_EQ(static_cast<float>(ReadSpinner(Control(map, kFloatSpin))->value), 0.25f);
    EXPECT_EQ(ReadSpinner(Control(map, kIntSpin))->high, 255) << "the table's limits";
    EXPECT_EQ(IsDlgButtonChecked(map->GetHWnd(), kBox), static_cast<UINT>(BST_CHECKED));
    DestroyRParamMap(map);
    EXPECT_TRUE(panel.Pages().empty());
}

TEST_F(ParamMaps, UserEditsAreWrittenAtThePanelsTimeAndTellTheBlocksDependents) {
    IParamMap* map = Open(block);
    ASSERT_NE(map, nullptr);
    panel.SetTime(160);
    // Forgets what opening the page and moving the time may have sent, so that only the edits are
    // counted.
    holder.messages.clear();
    ASSERT_TRUE(UserSetSpinner(Control(map, kIntSpin), 300));
    // 300 is cut to the row's upper limit of 255. The edit leaves one key, at the panel's time of
    // 160, and none at 0.
    EXPECT_EQ(KeysOf(*block, 1), (std::vector<ParamKey>{{160, 255}})) << "kept within 0..255";
    ASSERT_TRUE(UserEnterText(Control(map, kFloatEdit), "0.5"));
    EXPECT_EQ(ValueAt(*block, 2, 160), ParamValue(0.5f));
    ASSERT_TRUE(UserClick(Control(map, kBox)));
    // This parameter cannot be animated, so the panel's time does not matter and no key is made.
    EXPECT_EQ(StaticValueOf(*block, 3), ParamValue(1));
    ASSERT_TRUE(UserPickColor(Control(map, kSwatch), RGB(0, 51, 255)));
    // Bytes are divided by 255: 51 / 255 = 0.2.
    EXPECT_EQ(ValueAt(*block, 0, 160), ParamValue(Color(0.0f, 0.2f, 1.0f)));
    // Four edits, four messages: an edit that wrote the block twice would add a fifth.
    EXPECT_EQ(holder.messages, (std::vector<RefMessage>(4, REFMSG_CHANGE)));
    DestroyRParamMap(map);
}

TEST_F(ParamMaps, ARefreshOnlyReadsTheBlockAndSendsNoCommands) {
    IParamMap* map = Open(block);
    ASSERT_NE(map, nullptr);
    std::vector<UserProc::Got> log;
    bool disposed = false, alive = false;
    map->SetUserDlgProc(new UserProc(&log, &disposed, &alive));
    // Away from 0, where the values below are set, so that a stray write by the refresh would add
    // a second key to parameter 1 and be caught by the key count.
    panel.SetTime(80);
    block->SetValue(1, 0, 42);
    block->SetValue(3, 0, 1);
    block->SetValue(0, 0, Color(0.0f, 1.0f, 0.0f));
    RecordParamWrites(true);
    ClearParamWrites();
    // Attaching the procedure has already logged a WM_INITDIALOG; it is dropped here so that the
    // log shows the refresh alone.
    log.clear();
    holder.messages.clear();
    map->Invalidate();
    RecordParamWrites(false);
    EXPECT_TRUE(ParamWrites().empty()) << "a refresh wrote the block";
    EXPECT_TRUE(log.empty()) << "a refresh made a control talk to the page";
    EXPECT_TRUE(holder.messages.empty());
    EXPECT_EQ(KeysOf(*block, 1).size(), 1u);
    // Silence alone would also pass if the refresh did nothing, so the new values must be on the
    // controls too.
    EXPECT_EQ(ReadSpinner(Control(map, kIntSpin))->value, 42);
    EXPECT_EQ(IsDlgButtonChecked(map->GetHWnd(), kBox), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(SwatchColor(Control(map, kSwatch)), RGB(0, 255, 0));
    DestroyRParamMap(map);
    EXPECT_TRUE(disposed);
}

TEST_F(ParamMaps, WithoutABlockEditsGoNowhereAndANewBlockIsShownAndEdited) {
    block->SetValue(1, 0, 5);
    other->SetValue(1, 0, 77);
    IParamMap* map = Open(nullptr);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetParamBlock(), nullptr);
    RecordParamWrites(true);
    ClearParamWrites();
    // The controls still accept the user's action without a block; only the writing is left out.
    EXPECT_TRUE(UserSetSpinner(Control(map, kIntSpin), 9));
    EXPECT_TRUE(UserClick(Control(map, kBox)));
    EXPECT_TRUE(ParamWrites().empty());
    map->SetParamBlock(other);
    EXPECT_EQ(ReadSpinner(Control(map, kIntSpin))->value, 77);
    UserSetSpinner(Control(map, kIntSpin), 78);
    RecordParamWrites(false);
    EXPECT_EQ(IntAt(other, 1, 0), 78);
    // The first block has been out of the map throughout, so it must keep its 5 while the edit
    // lands in `other`.
    EXPECT_EQ(IntAt(block, 1, 0), 5);
    map->SetParamBlock(nullptr);
    map->Invalidate();
    EXPECT_EQ(ReadSpinner(Control(map, kIntSpin))->value, 78) << "left as it was";
    DestroyRParamMap(map);
}

TEST_F(ParamMaps, AUserProcedureGetsInitAtOnceThenEveryPageMessageAfterTheMapsOwnWork) {
    IParamMap* map = Open(block);
    ASSERT_NE(map, nullptr);
    std::vector<UserProc::Got> log;
    bool disposed = false, alive = false;
    auto* proc = new UserProc(&log, &disposed, &alive);
    int valueWhenTold = -1;
    proc->onMessage = [&](UINT m, WPARAM wp) {
        // The block is read while the message is being handled; reading it after UserSetSpinner
        // returned would not show which came first.
        if (m == WM_COMMAND && LOWORD(wp) == kIntSpin) valueWhenTold = IntAt(block, 1, 0);
    };
    map->SetUserDlgProc(proc);
    EXPECT_EQ(map->GetUserDlgProc(), proc);
    // The page was initialised before this procedure existed, so the map sends it a WM_INITDIALOG
    // of its own on attaching.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, static_cast<UINT>(WM_INITDIALOG));
    EXPECT_EQ(log[0].page, map->GetHWnd());
    UserSetSpinner(Control(map, kIntSpin), 33);
    EXPECT_EQ(valueWhenTold, 33) << "the block is written before the procedure hears of it";
    SendMessageA(map->GetHWnd(), WM_USER + 5, 0, 0);
    EXPECT_EQ(log.back().message, static_cast<UINT>(WM_USER + 5));
    // Kept because the map, and with it GetHWnd, is gone after the next call.
    HWND page = map->GetHWnd();
    DestroyRParamMap(map);
    EXPECT_TRUE(disposed);
    EXPECT_TRUE(alive) << "Dispose comes before the page goes";
    EXPECT_FALSE(IsWindow(page));
    for (const auto& got : log) EXPECT_NE(got.message, static_cast<UINT>(WM_DESTROY)) << "disposed first";
}

TEST_F(ParamMaps, AReplacedUserProcedureIsDisposed) {
    IParamMap* map = Open(block);
    std::vector<UserProc::Got> log;
    bool firstDisposed = false, secondDisposed = false, alive = false;
    auto* first = new UserProc(&log, &firstDisposed, &alive);
    map->SetUserDlgProc(first);
    // Disposing here would delete the very object that stays installed.
    map->SetUserDlgProc(first);  // the same one again stays
    EXPECT_FALSE(firstDisposed);
    map->SetUserDlgProc(new UserProc(&log, &secondDisposed, &alive));
    EXPECT_TRUE(firstDisposed);
    // Null detaches the procedure and disposes it without waiting for the map to end.
    map->SetUserDlgProc(nullptr);
    EXPECT_TRUE(secondDisposed);
    DestroyRParamMap(map);
}

TEST_F(ParamMaps, MapsThatCannotBeMadeAnswerNullAndLeaveNothingBehind) {
    // Taken before the three failures: an unknown template, no panel and no rows. A page built
    // halfway would raise the count.
    const std::size_t windows = LiveWindowCount();
    EXPECT_EQ(CreateRParamMap(rows.data(), 4, block, &panel, res.Module(), MAKEINTRESOURCEA(999),
                              "x", 0),
              nullptr);
    EXPECT_EQ(CreateRParamMap(rows.data(), 4, block, nullptr, res.Module(),
                              MAKEINTRESOURCEA(tarnwick_test::kCustomDialog), "x", 0),
              nullptr);
    EXPECT_EQ(CreateRParamMap(nullptr, 4, block, &panel, res.Module(),
                              MAKEINTRESOURCEA(tarnwick_test::kCustomDialog), "x", 0),
              nullptr);
    EXPECT_TRUE(panel.Pages().empty());
    EXPECT_EQ(LiveWindowCount(), windows);
    DestroyRParamMap(nullptr);
}

TEST_F(ParamMaps, AMapOutlivingItsPageStillEndsCleanly) {
    std::vector<UserProc::Got> log;
    // Starts true, so the false expected at the end has to come from Dispose.
    bool disposed = false, alive = true;
    IParamMap* map = nullptr;
    {
        // The panel dies at the end of this scope and takes the page with it while the map lives
        // on.
        RenderEffectsPanel shortLived;
        map = CreateRParamMap(rows.data(), 4, block, &shortLived, res.Module(),
                              MAKEINTRESOURCEA(tarnwick_test::kCustomDialog), "p", 0);
        ASSERT_NE(map, nullptr);
        map->SetUserDlgProc(new UserProc(&log, &disposed, &alive));
    }
    EXPECT_EQ(map->GetHWnd(), nullptr);
    // The reverse of the usual order: the procedure is still attached when the page goes, so it
    // does hear WM_DESTROY.
    EXPECT_EQ(log.back().message, static_cast<UINT>(WM_DESTROY));
    // Both a refresh and a change in the block must be harmless to a map that has no page.
    map->Invalidate();
    block->SetValue(1, 0, 3);
    DestroyRParamMap(map);
    EXPECT_TRUE(disposed);
    // Dispose finds no window behind the map any more, since GetHWnd is already null.
    EXPECT_FALSE(alive);
}

TEST(RenderPanel, PagesStackTopToBottomAndKeepTheirTitlesAndFlags) {
    tarnwick_test::TestResources res;
    RenderEffectsPanel panel;
    auto proc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
    HWND a = panel.AddRollupPage(res.Module(), MAKEINTRESOURCEA(tarnwick_test::kExtendedDialog),
                                 proc, "First", 5, 0);
    HWND b = panel.AddRollupPage(res.Module(), MAKEINTRESOURCEA(tarnwick_test::kExtendedDialog),
                                 proc, "Second", 0, 1);
    ASSERT_TRUE(a && b);
    // A page that cannot be made must not take a place in the stack; the count of two below
    // confirms it.
    EXPECT_EQ(panel.AddRollupPage(res.Module(), MAKEINTRESOURCEA(998), proc, "Missing"), nullptr);
    EXPECT_NE(panel.LastError().find("998"), std::string::npos);
    auto pages = panel.Pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].title, "Second");
    EXPECT_EQ(pages[1].flags, 1u);
    EXPECT_EQ(pages[0].param, 5);
    EXPECT_EQ(GetParent(a), panel.Window());
    // The - 1 with a strict comparison means at or below the first page's bottom edge: with y 0
    // and height 100, the second page may start at 100 but not at 99.
    EXPECT_GT(WindowRect(b).y, WindowRect(a).y + WindowRect(a).height - 1);
    panel.DeleteRollupPage(a);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_EQ(WindowRect(b).y, 0) << "the rest moves up";
    EXPECT_EQ(panel.FindPage("Second"), b);
}

}  // namespace
