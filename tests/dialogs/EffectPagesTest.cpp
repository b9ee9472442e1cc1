// The effect's rollup pages in a render-effects panel: what the parameter page shows, how it
// writes the block, the Alpha spinner's greying, reset values, refreshes on message 80 and
// switching the dialog to another effect.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "../effect/EffectFixture.h"
#include "TestBitmaps.h"
#include "resources/resource.h"
#include "tarnhost/Controls.h"
#include "tarnhost/EffectRender.h"
#include "tarnhost/References.h"
#include "tarnhost/RenderPanel.h"
#include "tarnhost/Reports.h"
#include "tarnhost/Windows.h"

namespace {

using namespace tarnhost;
using tarnwick_test::BlockOf;
using tarnwick_test::EffectPtr;
using tarnwick_test::kAlpha;
using tarnwick_test::kBlue;
using tarnwick_test::kColor;
using tarnwick_test::kGreen;
using tarnwick_test::kIgnoreBg;
using tarnwick_test::kInvert;
using tarnwick_test::kRed;

// One open parameter dialog object and its two pages; destroyed with the dialog object's
// DestroyDialog at the end of its scope (before the effect it edits, declared earlier).
struct OpenDialog {
    SFXParamDlg* dlg = nullptr;
    HWND page = nullptr;
    HWND about = nullptr;

    OpenDialog() = default;
    // The exchange leaves the source with a null dlg, so a moved-from object's Close does nothing
    // and the dialog is destroyed once. The two page handles are plain copies because they own
    // nothing.
    OpenDialog(OpenDialog&& o) noexcept
        : dlg(std::exchange(o.dlg, nullptr)), page(o.page), about(o.about) {}
    OpenDialog& operator=(OpenDialog&&) = delete;
    ~OpenDialog() { Close(); }

    HWND Control(int id) const { return GetDlgItem(page, id); }
    // ReadSpinner can come back empty, and value() then throws, so a page without this spinner
    // fails the test instead of yielding a made-up state.
    bool AlphaEnabled() const { return ReadSpinner(Control(IDC_ALPHA_SPIN)).value().enabled; }
    int Shown(int spinnerId) const {
        return static_cast<int>(ReadSpinner(Control(spinnerId)).value().value);
    }
    bool Ticked(int id) const { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
    // Tests call this early when they check what is left after the dialog. Clearing dlg makes the
    // destructor's second call harmless.
    void Close() {
        if (dlg) dlg->DestroyDialog();
        dlg = nullptr;
    }
};

// One pass over a 1x1 frame: the effect's working values become the block's at time 0.
void Apply(Effect& effect) {
    // The pixel and its colour do not matter. The pass is run for what it leaves behind in the
    // effect, which the greying and reset tests read later through the dialog.
    auto frame = tarnwick_test::SolidBitmap(1, 1, {0, 0, 0, 0});
    RecordingAbortCallback cb;
    effect.ApplyEffect(0, frame.get(), nullptr, &cb);
}

// Fixture for tests that open the effect's dialog in a panel. SetUp records how many windows and
// parameter maps are alive, the tests open and close dialogs through OpenDialog, and the counts
// must come back to those baselines afterwards.
class EffectPages : public tarnwick_test::EffectFixture {
protected:
    void SetUp() override {
        EffectFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // checked here before carrying on.
        if (HasFatalFailure()) return;
        // Baselines are taken before any page opens. Comparing with them, not with zero, allows
        // for windows and maps that exist already.
        windows = LiveWindowCount();
        maps = LiveParamMapCount();
        ClearAssertReports();
    }
    void TearDown() override {
        // By now the test body's locals, dialogs and effects, are destroyed, while the panel
        // member is still alive. Interfaces must therefore have been given back by closing the
        // dialogs, not by the panel going away.
        EffectFixture::TearDown();
        EXPECT_EQ(OutstandingSpinnerInterfaces(), 0u);
        EXPECT_EQ(OutstandingSwatchInterfaces(), 0u);
        EXPECT_EQ(LiveParamMapCount(), maps);
    }

    // Opens the dialog and looks up its pages by title. Either page handle may be null, as when
    // the parameter page cannot be built. EXPECT is used because ASSERT cannot appear in a
    // function that returns a value.
    OpenDialog Open(Effect& effect, RenderEffectsPanel& on) {
        OpenDialog d;
        d.dlg = effect.CreateEffectDialog(&on);
        EXPECT_NE(d.dlg, nullptr);
        d.page = on.FindPage("Tarnwick Effect");
        d.about = on.FindPage("About");
        return d;
    }
    static int IntAt(Effect& e, int index, TimeValue t = 0) {
        // A start value that no test stores, so a GetValue that leaves v alone cannot pass for a
        // real result.
        int v = -12345;
        Interval valid = FOREVER;
        BlockOf(e)->GetValue(index, t, v, valid);
        return v;
    }
    // Writes at time 0 straight to the block, bypassing the controls. With a page open, this is
    // how the tests play a change made elsewhere.
    static void Set(Effect& e, int index, int v) { BlockOf(e)->SetValue(index, 0, v); }

    // A fixture member outlives the OpenDialog locals of a test body, so the panel is still there
    // when their destructors take the pages down.
    RenderEffectsPanel panel;
    std::size_t windows = 0;
    std::size_t maps = 0;
};

TEST_F(EffectPages, TheDialogObjectPutsUpTheParameterPageAndTheAboutPage) {
    EffectPtr effect = MustMakeEffect();
    OpenDialog d = Open(*effect, panel);
    EXPECT_EQ(d.dlg->DialogClassID(), Class_ID(0x691e7dca, 0x5d8b01f1));
    EXPECT_NE(d.dlg->DialogClassID(), effect->ClassID());
    EXPECT_EQ(d.dlg->GetEditedEffect(), effect.get());
    auto pages = panel.Pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].title, "Tarnwick Effect");
    EXPECT_EQ(pages[0].flags, 0u);
    EXPECT_EQ(pages[1].title, "About");
    EXPECT_EQ(pages[1].flags, 1u);
    EXPECT_EQ(WindowText(GetDlgItem(d.about, -1)), "Tarnwick Image Effect V3.0");
    EXPECT_EQ(SendMessageA(d.about, WM_COMMAND, IDOK, 0), FALSE);
    // The About page does no work of its own: neither the OK command nor the opening message is
    // claimed as handled.
    EXPECT_EQ(SendMessageA(d.about, WM_INITDIALOG, 0, 0), FALSE);
    // A new effect's values as the page shows them.
    EXPECT_EQ(SwatchColor(d.Control(IDC_KEY_SWATCH)), RGB(0, 0, 255));
    EXPECT_EQ(std::make_tuple(d.Shown(IDC_RED_SPIN), d.Shown(IDC_GREEN_SPIN), d.Shown(IDC_BLUE_SPIN),
                              d.Shown(IDC_ALPHA_SPIN)),
              std::make_tuple(2, 2, 2, 0));
    EXPECT_EQ(WindowText(d.Control(IDC_RED_EDIT)), "2");
    EXPECT_FALSE(d.Ticked(IDC_IGNORE_BG));
    EXPECT_FALSE(d.Ticked(IDC_INVERT));
    EXPECT_FALSE(d.AlphaEnabled());
    // Recording starts after the page has filled its controls, so what is caught below comes from
    // the time change. Moving the dialog to time 500 must not write any parameter, and the loop
    // names the index and time of each write that does occur.
    RecordParamWrites(true);
    ClearParamWrites();
    d.dlg->SetDialogTime(500);
    for (auto& w : ParamWrites()) ADD_FAILURE() << "wrote index " << w.index << " at " << w.time;
    // Closed by hand because the destructor would run after the two checks that follow.
    d.Close();
    EXPECT_TRUE(panel.Pages().empty());
    EXPECT_EQ(LiveWindowCount(), windows);
}

TEST_F(EffectPages, EachControlEditsItsParameter) {
    struct Case {
        const char* what;
        // Returns whether the controls accepted the input, so a refused action is told apart from
        // one that stored the wrong value.
        std::function<bool(OpenDialog&)> act;
        int index;
        int expected;
    };
    const std::vector<Case> cases = {
        {"red spinner", [](auto& d) { return UserSetSpinner(d.Control(IDC_RED_SPIN), 11); }, kRed, 11},
        {"green spinner (index 3)", [](auto& d) { return UserSetSpinner(d.Control(IDC_GREEN_SPIN), 12); }, kGreen, 12},
        {"blue spinner (index 2)", [](auto& d) { return UserSetSpinner(d.Control(IDC_BLUE_SPIN), 13); }, kBlue, 13},
        {"typed beyond the limit", [](auto& d) { return UserEnterText(d.Control(IDC_RED_EDIT), "300"); }, kRed, 255},
        // Every row's limits and scale: 0..255, one step of 1 per arrow click.
        {"every spinner's limits and step",
         [](auto& d) {
             // Alpha starts greyed on a new effect and a greyed spinner refuses input, so the box
             // is ticked before the loop reaches it.
             UserClick(d.Control(IDC_IGNORE_BG));
             const int spinners[] = {IDC_RED_SPIN, IDC_GREEN_SPIN, IDC_BLUE_SPIN, IDC_ALPHA_SPIN};
             const int edits[] = {IDC_RED_EDIT, IDC_GREEN_EDIT, IDC_BLUE_EDIT, IDC_ALPHA_EDIT};
             const int indices[] = {kRed, kGreen, kBlue, kAlpha};
             // Once one input is refused, the && skips the later ones, though the value checks
             // still run and show where things stopped.
             bool ok = true;
             for (int i = 0; i < 4; ++i) {
                 SCOPED_TRACE(spinners[i]);
                 // Each row is driven to both ends: 999 is cut to 255, then -9 to 0. Three arrow
                 // clicks from 0 must then give exactly 3, which proves a step of 1. Red therefore
                 // ends at 3, the value this case expects.
                 ok = ok && UserEnterText(d.Control(edits[i]), "999");
                 EXPECT_EQ(IntAt(*static_cast<Effect*>(d.dlg->GetEditedEffect()), indices[i]), 255);
                 ok = ok && UserEnterText(d.Control(edits[i]), "-9");
                 EXPECT_EQ(IntAt(*static_cast<Effect*>(d.dlg->GetEditedEffect()), indices[i]), 0);
                 ok = ok && UserStepSpinner(d.Control(spinners[i]), 3);
                 EXPECT_EQ(IntAt(*static_cast<Effect*>(d.dlg->GetEditedEffect()), indices[i]), 3);
             }
             return ok;
         },
         kRed, 3},
        {"invert box", [](auto& d) { return UserClick(d.Control(IDC_INVERT)); }, kInvert, 1},
        {"ignore box", [](auto& d) { return UserClick(d.Control(IDC_IGNORE_BG)); }, kIgnoreBg, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh effect and dialog for each case keep one case's edits, such as the ticked box,
        // out of the next.
        EffectPtr effect = MustMakeEffect();
        OpenDialog d = Open(*effect, panel);
        ASSERT_TRUE(c.act(d));
        EXPECT_EQ(IntAt(*effect, c.index), c.expected);
        d.Close();
    }
    EffectPtr effect = MustMakeEffect();
    OpenDialog d = Open(*effect, panel);
    // The colour is checked apart from the table because it is not an int. Bytes become fractions
    // of 255, so 51 must arrive as 51 / 255 = 0.2.
    ASSERT_TRUE(UserPickColor(d.Control(IDC_KEY_SWATCH), RGB(255, 0, 51)));
    Color c;
    Interval valid = FOREVER;
    BlockOf(*effect)->GetValue(kColor, 0, c, valid);
    EXPECT_EQ(c, Color(1.0f, 0.0f, 0.2f));
}

TEST_F(EffectPages, TickingIgnoreBackgroundUngreysAlphaAtOnceAndUntickingGreysIt) {
    EffectPtr effect = MustMakeEffect();
    OpenDialog d = Open(*effect, panel);
    ASSERT_FALSE(d.AlphaEnabled());
    // The refusal matters as much as the look: while greyed, the spinner must not take the 9 that
    // it accepts after the tick.
    EXPECT_FALSE(UserSetSpinner(d.Control(IDC_ALPHA_SPIN), 9)) << "greyed";
    ASSERT_TRUE(UserClick(d.Control(IDC_IGNORE_BG)));
    EXPECT_TRUE(d.AlphaEnabled());
    EXPECT_TRUE(UserSetSpinner(d.Control(IDC_ALPHA_SPIN), 9));
    EXPECT_EQ(IntAt(*effect, kAlpha), 9);
    // The second click unticks the box, and the greying must follow without another pass or a
    // reopened dialog.
    ASSERT_TRUE(UserClick(d.Control(IDC_IGNORE_BG)));
    EXPECT_FALSE(d.AlphaEnabled());
}

TEST_F(EffectPages, TheInitialGreyingFollowsTheLastPassNotTheCheckBox) {
    struct Case {
        const char* what;
        // Runs before the dialog opens, because the greying under test is decided while the page
        // is being set up.
        std::function<void(Effect&)> before;
        bool ticked;
        bool alphaEnabled;
        std::function<void(OpenDialog&)> then = nullptr;  // and the Alpha spinner afterwards
        // Read only when then is set.
        bool alphaAfter = false;
    };
    const std::vector<Case> cases = {
        {"box on, never applied", [](Effect& e) { Set(e, kIgnoreBg, 1); }, true, false},
        {"box on, applied before it was ticked",
         [](Effect& e) { Apply(e); Set(e, kIgnoreBg, 1); }, true, false},
        {"applied with the box on, then turned off",
         [](Effect& e) { Set(e, kIgnoreBg, 1); Apply(e); Set(e, kIgnoreBg, 0); }, false, true},
        {"applied with the box on", [](Effect& e) { Set(e, kIgnoreBg, 1); Apply(e); }, true, true},
        {"applied with the box stored as 2", [](Effect& e) { Set(e, kIgnoreBg, 2); Apply(e); }, true, true},
        // The box's command counts whatever its notification code says.
        {"box on, never applied, then a double-click notification", [](Effect& e) { Set(e, kIgnoreBg, 1); },
         true, false,
         [](OpenDialog& d) {
             // The notification code sits in the high word and the control id in the low word.
             // Sent straight to the page, the message does not toggle the box, so it stays ticked
             // and the handler must ungrey Alpha from that state.
             SendMessageA(d.page, WM_COMMAND, (WPARAM{5} << 16) | IDC_IGNORE_BG,  // BN_DOUBLECLICKED
                          reinterpret_cast<LPARAM>(d.Control(IDC_IGNORE_BG)));
         },
         true},
        // The handler's opening work leaves the focus to the page: it answers FALSE.
        {"opening work done again", [](Effect& e) { Set(e, kIgnoreBg, 1); Apply(e); }, true, true,
         [](OpenDialog& d) { EXPECT_EQ(SendMessageA(d.page, WM_INITDIALOG, 0, 0), FALSE); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectPtr effect = MustMakeEffect();
        // The order inside before is what separates the cases. Set then Apply carries the flag
        // into the working values, so Alpha opens enabled; Apply then Set leaves the old flag
        // there, so Alpha opens greyed although the box shows a tick.
        c.before(*effect);
        OpenDialog d = Open(*effect, panel);
        EXPECT_EQ(d.Ticked(IDC_IGNORE_BG), c.ticked);
        EXPECT_EQ(d.AlphaEnabled(), c.alphaEnabled);
        if (c.then) {
            c.then(d);
            EXPECT_EQ(d.AlphaEnabled(), c.alphaAfter);
        } else if (c.ticked && !c.alphaEnabled) {
            // The first click unticks the box and the second ticks it again. From then on the box
            // decides, and the stale state of the last pass no longer holds Alpha grey.
            UserClick(d.Control(IDC_IGNORE_BG));
            UserClick(d.Control(IDC_IGNORE_BG));
            EXPECT_TRUE(d.AlphaEnabled()) << "clicking the box off and on again ungreys it";
        }
        d.Close();
    }
}

TEST_F(EffectPages, ResettingASpinnerRestoresTheLastPassesValue) {
    struct Case {
        const char* what;
        int spinner;
        int after;  // value after a reset
    };
    {
        // This effect has had no pass, so the reset value is the one it was created with. Going 50
        // and back to 2 must also reach the block, not just the display.
        EffectPtr effect = MustMakeEffect();
        OpenDialog d = Open(*effect, panel);
        UserSetSpinner(d.Control(IDC_RED_SPIN), 50);
        ASSERT_TRUE(UserResetSpinner(d.Control(IDC_RED_SPIN)));
        EXPECT_EQ(d.Shown(IDC_RED_SPIN), 2) << "a new effect's red resets to 2";
        EXPECT_EQ(IntAt(*effect, kRed), 2) << "and the reset is written to the block";
        d.Close();
    }
    EffectPtr effect = MustMakeEffect();
    // Four different values, so a spinner wired to another parameter's reset value would show.
    Set(*effect, kRed, 40);
    Set(*effect, kGreen, 30);
    Set(*effect, kBlue, 20);
    Set(*effect, kAlpha, 9);
    // Needed before the pass: it makes Alpha open enabled, and the loop below could not change a
    // greyed spinner.
    Set(*effect, kIgnoreBg, 1);
    Apply(*effect);
    // Block and working value now differ for red, 41 against 40. The page has to open with 41 and
    // still reset to 40.
    Set(*effect, kRed, 41);  // the page shows the block, the reset comes from the pass
    OpenDialog d = Open(*effect, panel);
    EXPECT_EQ(d.Shown(IDC_RED_SPIN), 41);
    for (Case c : {Case{"red", IDC_RED_SPIN, 40}, Case{"green", IDC_GREEN_SPIN, 30},
                   Case{"blue", IDC_BLUE_SPIN, 20}, Case{"alpha", IDC_ALPHA_SPIN, 9}}) {
        SCOPED_TRACE(c.what);
        // 99 differs from all four reset values, so a reset that did nothing would be noticed.
        UserSetSpinner(d.Control(c.spinner), 99);
        ASSERT_TRUE(UserResetSpinner(d.Control(c.spinner)));
        EXPECT_EQ(d.Shown(c.spinner), c.after);
    }
}

TEST_F(EffectPages, AValueChangedElsewhereRefreshesTheOpenPageWithoutWritingTheBlock) {
    EffectPtr effect = MustMakeEffect();
    OpenDialog d = Open(*effect, panel);
    RecordParamWrites(true);
    ClearParamWrites();
    // The page updates its spinner in answer to this write. If setting the spinner counted as a
    // user edit, the value would be written back and the count below would exceed two.
    Set(*effect, kGreen, 77);  // the block tells the effect (message 80)
    Set(*effect, kInvert, 1);
    EXPECT_EQ(d.Shown(IDC_GREEN_SPIN), 77);
    EXPECT_TRUE(d.Ticked(IDC_INVERT));
    EXPECT_EQ(ParamWrites().size(), 2u) << "only the two writes made here";
    // A change message with no new value behind it refreshes the page again and must also write
    // nothing.
    EXPECT_EQ(SendRefMessage(*effect, REFMSG_CHANGE), REF_SUCCEED);
    EXPECT_EQ(ParamWrites().size(), 2u);
}

TEST_F(EffectPages, AfterTheDialogIsGoneMessage80TouchesNothing) {
    EffectPtr effect = MustMakeEffect();
    OpenDialog d = Open(*effect, panel);
    d.Close();
    RecordParamWrites(true);
    ClearParamWrites();
    // The effect outlives its dialog and still gets messages, so it must have let go of the page
    // by now. A leftover pointer would be used here.
    EXPECT_EQ(SendRefMessage(*effect, REFMSG_CHANGE), REF_SUCCEED);
    Set(*effect, kRed, 5);
    EXPECT_EQ(ParamWrites().size(), 1u);
    EXPECT_EQ(LiveWindowCount(), windows);
}

TEST_F(EffectPages, ClosingAnOlderPageKeepsTheNewerOneRefreshing) {
    EffectPtr first = MustMakeEffect();
    EffectPtr second = MustMakeEffect();
    RenderEffectsPanel otherPanel;
    OpenDialog older = Open(*first, panel);
    OpenDialog newer = Open(*second, otherPanel);
    // The newer page opened while the older one was up. Closing the older must drop its own link
    // alone, so that the write of 66 still reaches the newer page.
    older.Close();
    Set(*second, kRed, 66);
    EXPECT_EQ(newer.Shown(IDC_RED_SPIN), 66) << "the newer page lost its refresh";
}

TEST_F(EffectPages, SwitchingToAnotherEffectRetargetsThisDialogsPageAndHandlerOnly) {
    EffectPtr a = MustMakeEffect();
    EffectPtr b = MustMakeEffect();
    EffectPtr c = MustMakeEffect();
    // Gives b a state that a and c do not have: red 40, the box ticked, and a pass that took in
    // both. Each later check can then tell which effect was read.
    Set(*b, kRed, 40);
    Set(*b, kIgnoreBg, 1);
    Apply(*b);
    RenderEffectsPanel otherPanel;
    OpenDialog mine = Open(*a, panel);
    OpenDialog theirs = Open(*c, otherPanel);  // made last: the live handler
    mine.dlg->SetEditedEffect(b.get());
    // A switch to an effect of the right class must pass without an assert report.
    EXPECT_TRUE(AssertReports().empty());
    EXPECT_EQ(mine.dlg->GetEditedEffect(), b.get());
    EXPECT_EQ(mine.Shown(IDC_RED_SPIN), 40) << "the page shows the new effect's block";
    EXPECT_TRUE(mine.Ticked(IDC_IGNORE_BG));
    // The edit must land in b, while a keeps the 2 it was created with.
    UserSetSpinner(mine.Control(IDC_GREEN_SPIN), 8);
    EXPECT_EQ(IntAt(*b, kGreen), 8);
    EXPECT_EQ(IntAt(*a, kGreen), 2);
    // Opening work done again reads the effect each handler now edits.
    SendMessageA(mine.page, WM_INITDIALOG, 0, 0);
    SendMessageA(theirs.page, WM_INITDIALOG, 0, 0);
    EXPECT_TRUE(mine.AlphaEnabled()) << "this dialog's handler follows b";
    EXPECT_FALSE(theirs.AlphaEnabled()) << "the other dialog's handler still edits c";
    // The reset value must come from b's pass as well: 40, where a would have given 2.
    UserSetSpinner(mine.Control(IDC_RED_SPIN), 1);
    UserResetSpinner(mine.Control(IDC_RED_SPIN));
    EXPECT_EQ(mine.Shown(IDC_RED_SPIN), 40);
}

TEST_F(EffectPages, SwitchingToNothingOrToAnotherClassIsReportedAndChangesNothing) {
    EffectPtr a = MustMakeEffect();
    OpenDialog d = Open(*a, panel);
    // A parameter block is a reference target too, so it fits the argument type and has to be
    // turned away by class, not by the compiler.
    IParamBlock* notAnEffect = BlockOf(*a);
    for (ReferenceTarget* wrong : {static_cast<ReferenceTarget*>(nullptr),
                                   static_cast<ReferenceTarget*>(notAnEffect)}) {
        // Cleared for each wrong target, since the comparison below demands exactly one report
        // with this number and file name.
        ClearAssertReports();
        d.dlg->SetEditedEffect(wrong);
        EXPECT_EQ(AssertReports(), (std::vector<AssertReport>{{307, "TarnEffect.cpp"}}));
        EXPECT_EQ(d.dlg->GetEditedEffect(), a.get());
        // The link to a must still work both ways: 7 goes from page to block, then 8 from block to
        // page. Ending on 8 makes the 7 a real change in the next round too.
        UserSetSpinner(d.Control(IDC_RED_SPIN), 7);
        EXPECT_EQ(IntAt(*a, kRed), 7);
        Set(*a, kRed, 8);
        EXPECT_EQ(d.Shown(IDC_RED_SPIN), 8);
    }
}

TEST_F(EffectPages, WithoutAParameterPageTheDialogObjectStillWorks) {
    EffectPtr a = MustMakeEffect();
    EffectPtr b = MustMakeEffect();
    // A panel that cannot build the parameter page: its spinner class is gone.
    WNDPROC spinner = FindWindowClass("SpinnerControl");
    ASSERT_TRUE(UnregisterWindowClass("SpinnerControl"));
    OpenDialog d = Open(*a, panel);
    // Put back before the first ASSERT after opening, because a failure there would leave the test
    // and take the class away from later tests.
    RegisterWindowClass("SpinnerControl", spinner);
    ASSERT_NE(d.dlg, nullptr);
    EXPECT_EQ(d.page, nullptr);
    EXPECT_NE(d.about, nullptr);
    // Switching, writing and messaging all run here with no parameter page, so each path must cope
    // with its absence.
    d.dlg->SetEditedEffect(b.get());
    EXPECT_EQ(d.dlg->GetEditedEffect(), b.get());
    Set(*b, kRed, 3);
    EXPECT_EQ(SendRefMessage(*a, REFMSG_CHANGE), REF_SUCCEED);
    d.Close();
    EXPECT_TRUE(panel.Pages().empty());
}

}  // namespace
