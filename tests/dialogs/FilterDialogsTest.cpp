// The filter's About and Control dialogs, driven as a user would, with the 24-byte block the
// filter writes afterwards checked byte for byte.
#include <gtest/gtest.h>

#include "../filter/FilterFixture.h"
#include "resources/resource.h"
#include "tarnhost/Controls.h"
#include "tarnhost/DialogDriver.h"
#include "tarnhost/Dialogs.h"
#include "tarnhost/Reports.h"

namespace {

using namespace tarnhost;
using tarnwick_test::Config;
using tarnwick_test::ConfigBlock;
using tarnwick_test::Pack;

// Fixture for the filter's two modal dialogs. A test queues its input in a script, Control or
// About runs the dialog on it until it ends, and Block reads back what the filter would save.
class FilterDialogs : public tarnwick_test::FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        if (HasFatalFailure()) return;
        // The save mark outlasts a single dialog, so it is cleared before the test looks at it.
        ResetSaveRequired();
    }
    void TearDown() override {
        EXPECT_EQ(OutstandingSpinnerInterfaces(), 0u) << "every spinner interface given back";
        EXPECT_EQ(OutstandingSwatchInterfaces(), 0u);
    }

    ConfigBlock Block() {
        // Starts zeroed, so a failed write compares as zeros and not as leftover memory.
        ConfigBlock b{};
        EXPECT_EQ(filter->WriteConfig(b.data()), TRUE);
        return b;
    }
    int Control(ScriptedDialogDriver& script) {
        // The script drives dialogs for as long as this object lives, which covers the whole modal
        // call. The answer is 1 for OK, 0 for a cancelled dialog and -1 when it could not be made.
        ScopedDialogDriver use(script);
        return filter->OpenControlDialog(host.Handle());
    }
    int About(ScriptedDialogDriver& script) {
        ScopedDialogDriver use(script);
        return filter->OpenAboutDialog(host.Handle());
    }
};

// What the Control dialog showed, copied out while it was open, because its windows are gone once
// the modal call returns.
struct Shown {
    COLORREF key;
    std::string swatchName;
    int red, green, blue;
    std::string redText;
};

// A step that records what the Control dialog shows.
ScriptedDialogDriver::Step Look(Shown& shown) {
    // The step keeps a reference and runs later, inside the modal call, so shown must outlive the
    // script's run.
    return [&shown](HWND d) {
        // A swatch that cannot be read gives 0xDEAD, which matches no expected key.
        shown.key = SwatchColor(GetDlgItem(d, IDC_KEY_SWATCH)).value_or(0xDEAD);
        shown.swatchName = SwatchName(GetDlgItem(d, IDC_KEY_SWATCH));
        auto value = [&](int id) {
            auto s = ReadSpinner(GetDlgItem(d, id));
            // Likewise -999 marks a spinner that could not be read; no test expects that value.
            return s ? static_cast<int>(s->value) : -999;
        };
        shown.red = value(IDC_RED_SPIN);
        shown.green = value(IDC_GREEN_SPIN);
        shown.blue = value(IDC_BLUE_SPIN);
        shown.redText = WindowText(GetDlgItem(d, IDC_RED_EDIT));
        return true;
    };
}

TEST_F(FilterDialogs, ANewFilterShowsRedAndTwosAndOkAtOnceStoresThemWithFullLowBytes) {
    Shown shown{};
    ScriptedDialogDriver script;
    script.Then("look", Look(shown)).Click(IDOK);
    EXPECT_EQ(Control(script), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Error();
    EXPECT_EQ(shown.key, RGB(255, 0, 0));
    EXPECT_EQ(shown.swatchName, "AlphaColor");
    EXPECT_EQ(std::make_tuple(shown.red, shown.green, shown.blue), std::make_tuple(2, 2, 2));
    EXPECT_EQ(shown.redText, "2");
    // OK writes each shown byte into the high byte and fills the low byte with 0xFF. The threshold
    // 2 becomes 0x2FF, a key byte of 255 becomes 0xFFFF and one of 0 becomes 0x00FF.
    EXPECT_EQ(Block(), Pack({.keyR = 0xFFFF, .keyG = 0x00FF, .keyB = 0x00FF,
                             .thrR = 0x2FF, .thrG = 0x2FF, .thrB = 0x2FF}));
}

TEST_F(FilterDialogs, OkStoresEveryControlOnTheSixteenBitScale) {
    struct Case {
        const char* what;
        // Fields left out take Config's own defaults. The dialog has no control for keyA, so a
        // stored value such as 0x1234 must come through unchanged.
        Config before;
        std::function<void(ScriptedDialogDriver&)> act;
        Config after;
    };
    const std::vector<Case> cases = {
        {"red spinner 0", {}, [](auto& s) { s.SetSpinner(IDC_RED_SPIN, 0); },
         {.keyR = 0xFFFF, .keyG = 0xFF, .keyB = 0xFF, .thrR = 0xFF, .thrG = 0x2FF, .thrB = 0x2FF}},
        {"every control", {.keyA = 0x1234},
         [](auto& s) {
             // Input arrives by picking, by spinner and by typing, and is stored alike: 0x12 gives
             // 0x12FF, 10 gives 0x0AFF and the typed 20 gives 0x14FF.
             s.PickColor(IDC_KEY_SWATCH, RGB(0x12, 0x34, 0x56))
                 .SetSpinner(IDC_RED_SPIN, 10)
                 .EnterText(IDC_GREEN_EDIT, "20")
                 .SetSpinner(IDC_BLUE_SPIN, 255);
         },
         {.keyR = 0x12FF, .keyG = 0x34FF, .keyB = 0x56FF, .keyA = 0x1234, .thrR = 0x0AFF,
          .thrG = 0x14FF, .thrB = 0xFFFF}},
        {"typed values beyond the limits", {},
         [](auto& s) { s.EnterText(IDC_RED_EDIT, "300").EnterText(IDC_BLUE_EDIT, "-4"); },
         {.keyR = 0xFFFF, .keyG = 0xFF, .keyB = 0xFF, .thrR = 0xFFFF, .thrG = 0x2FF, .thrB = 0xFF}},
        // Stored thresholds outside 0..255 come back with only their low byte set to 0xFF.
        {"negative and huge stored thresholds", {.thrR = -1, .thrG = INT32_MIN, .thrB = 0x12345678},
         [](auto&) {},
         {.keyR = 0xFFFF, .keyG = 0xFF, .keyB = 0xFF, .thrR = -1,
          .thrG = static_cast<std::int32_t>(0x800000FFu), .thrB = 0x123456FF}},
        // A reset goes back to the value the spinner opened with, not to 0 or the default 2.
        {"spinners reset after a change", {.thrR = 0x900, .thrG = 0x2A00, .thrB = -0x100},
         [](auto& s) {
             // The stored 0x900 opens as 9, so the reset after 50 returns to 9 and OK stores
             // 0x9FF.
             s.SetSpinner(IDC_RED_SPIN, 50).ResetSpinner(IDC_RED_SPIN);
             // Blue opens as -1 from -0x100 and is reset without a change. It must stay -1 and not
             // be cut to 0, so it is stored as -1 * 256 + 255 = -1.
             s.SetSpinner(IDC_GREEN_SPIN, 0).ResetSpinner(IDC_GREEN_SPIN).ResetSpinner(IDC_BLUE_SPIN);
         },
         {.keyR = 0xFFFF, .keyG = 0xFF, .keyB = 0xFF, .thrR = 0x9FF, .thrG = 0x2AFF, .thrB = -1}},
        {"a key whose low bytes are set", {.keyR = 0x80FF, .keyG = 0x01FF, .keyB = 0x0000},
         [](auto&) {}, {.keyR = 0x80FF, .keyG = 0x01FF, .keyB = 0x00FF, .thrR = 0x2FF,
                         .thrG = 0x2FF, .thrB = 0x2FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.before);
        ScriptedDialogDriver script;
        // This queues the steps; they run when the dialog opens. The OK click is added last so
        // that it follows the case's own input.
        c.act(script);
        script.Click(IDOK);
        EXPECT_EQ(Control(script), 1);
        EXPECT_TRUE(script.Succeeded()) << script.Error();
        EXPECT_EQ(Block(), Pack(c.after));
    }
}

TEST_F(FilterDialogs, AStoredNegativeThresholdShowsAsTheArithmeticHighByte) {
    // The shown value is the stored one shifted right by 8 with its sign kept, which rounds down:
    // -1 and -256 give -1, and -257 gives -2. A division by 256 would give 0, -1 and -1.
    Configure({.thrR = -1, .thrG = -256, .thrB = -257});
    Shown shown{};
    ScriptedDialogDriver script;
    script.Then("look", Look(shown)).Click(IDCANCEL);
    Control(script);
    EXPECT_EQ(std::make_tuple(shown.red, shown.green, shown.blue), std::make_tuple(-1, -1, -2));
}

TEST_F(FilterDialogs, CancelAndTheCloseBoxLeaveTheBlockByteForByte) {
    // Values that OK would alter, such as 0x1200 turning into 0x12FF. A block that was rewritten,
    // even with unchanged controls, would therefore differ.
    const Config odd{.keyR = 0x1200, .keyG = 0x3401, .keyB = 0xFFFF, .keyA = 7, .thrR = -5,
                     .thrG = 0, .thrB = 0x7FFFFFFF};
    struct Case {
        const char* what;
        std::function<void(ScriptedDialogDriver&)> end;
    };
    const std::vector<Case> cases = {
        {"Cancel", [](auto& s) { s.Click(IDCANCEL); }},
        {"close box", [](auto& s) { s.Close(); }},
        {"no more input", [](auto&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(odd);
        ScriptedDialogDriver script;
        // The swatch and all three thresholds are changed first, so that leaving has something to
        // discard.
        script.PickColor(IDC_KEY_SWATCH, RGB(1, 2, 3))
            .SetSpinner(IDC_RED_SPIN, 100)
            .SetSpinner(IDC_GREEN_SPIN, 101)
            .EnterText(IDC_BLUE_EDIT, "102");
        // Adds the way out. The last case adds nothing: a script that runs dry must end the dialog
        // like a cancel.
        c.end(script);
        EXPECT_EQ(Control(script), 0);
        EXPECT_TRUE(script.Succeeded()) << script.Error();
        EXPECT_EQ(Block(), Pack(odd));
    }
}

TEST_F(FilterDialogs, TheControlDialogAnswersOtherCommandsTrueAndOpensCentredWithTheArrow) {
    // With no cursor set beforehand, the arrow found at the end must have come from opening the
    // dialog.
    SetCursor(nullptr);
    // Neither TRUE nor FALSE, so an answer that was not received cannot pass.
    INT_PTR other = -5;
    bool centred = false;
    ScriptedDialogDriver script;
    script.Then("send an unknown command", [&](HWND d) {
        // An unknown command is answered TRUE but must not end the dialog, which the step's return
        // value confirms.
        other = SendMessageA(d, WM_COMMAND, 4242, 0);
        Rect r = WindowRect(d), o = ScreenRectOf(host.Handle());
        // Measured while the dialog is open. Half the leftover width and height lies before it: a
        // width of 300 over an owner of 800 starts 250 in.
        centred = r.x == o.x + (o.width - r.width) / 2 && r.y == o.y + (o.height - r.height) / 2;
        return IsModalDialogRunning(d);
    });
    // While open, the dialog holds one interface for each of its three spinners and its swatch.
    // TearDown checks that they were given back.
    script.Then("check the interfaces", [](HWND) {
        return OutstandingSpinnerInterfaces() == 3 && OutstandingSwatchInterfaces() == 1;
    });
    script.Click(IDOK);
    EXPECT_EQ(Control(script), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Error();
    EXPECT_EQ(other, TRUE);
    EXPECT_TRUE(centred);
    EXPECT_EQ(CurrentCursor(), ArrowCursor());
}

// A second WM_INITDIALOG takes the control interfaces anew and gives back the earlier ones.
TEST_F(FilterDialogs, ARepeatedInitDialogHoldsOneSetOfControlInterfaces) {
    ScriptedDialogDriver script;
    script.Then("initialise again", [&](HWND d) {
        // The filter travels in the message's last parameter, as it does when a dialog is opened.
        SendMessageA(d, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(filter.get()));
        // Still 3 and 1. Taking new interfaces without giving back the old would make it 6 and 2.
        return OutstandingSpinnerInterfaces() == 3 && OutstandingSwatchInterfaces() == 1;
    });
    script.SetSpinner(IDC_GREEN_SPIN, 9);
    script.Click(IDOK);
    EXPECT_EQ(Control(script), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Error();
    EXPECT_EQ(Block(), Pack({.keyR = 0xFFFF, .keyG = 0x00FF, .keyB = 0x00FF,
                             .thrR = 0x2FF, .thrG = 0x9FF, .thrB = 0x2FF}))
        << "OK reads the interfaces taken last";
}

TEST_F(FilterDialogs, MessagesBeforeInitDialogAreAnsweredFalseEvenAfterAnEarlierDialog) {
    auto first = NewFilter();
    {
        // A full run through OK, so that the dialog code has had a filter to remember.
        ScriptedDialogDriver script;
        script.Click(IDOK);
        ScopedDialogDriver use(script);
        ASSERT_EQ(first->OpenControlDialog(host.Handle()), 1);
    }
    ConfigBlock firstBlock{};
    first->WriteConfig(firstBlock.data());
    first.reset();  // a slot still naming it would now dangle

    INT_PTR early = -5;
    ScriptedDialogDriver script;
    // This runs once the window exists but before WM_INITDIALOG has named its filter. The OK must
    // be refused, not applied to the filter of the earlier dialog.
    script.OnCreated([&](HWND d) { early = SendMessageA(d, WM_COMMAND, IDOK, 0); });
    script.Click(IDCANCEL);
    EXPECT_EQ(Control(script), 0) << "the early OK must not have ended the dialog";
    EXPECT_EQ(early, FALSE);
    // Had the early OK stored anything, the low bytes would have turned to 0xFF.
    EXPECT_EQ(Block(), Pack({}));
}

TEST_F(FilterDialogs, OpeningTheControlDialogRegistersTheCustomControlsEachTime) {
    // The count runs on across tests, so differences are compared. Each empty script below still
    // opens the dialog and ends it at once.
    const auto before = InitCustomControlsCount();
    for (int i = 0; i < 2; ++i) {
        ScriptedDialogDriver script;
        Control(script);
    }
    EXPECT_EQ(InitCustomControlsCount(), before + 2);
    EXPECT_EQ(LastInitCustomControlsModule(), Plugin().Handle());
    ScriptedDialogDriver script;
    About(script);
    EXPECT_EQ(InitCustomControlsCount(), before + 2) << "About needs no custom controls";
}

TEST_F(FilterDialogs, AboutAnswersOneAfterOkAndMarksTheSceneOnlyThen) {
    struct Case {
        const char* what;
        std::function<void(ScriptedDialogDriver&)> act;
        int answer;
        bool saveRequired;
    };
    const std::vector<Case> cases = {
        {"OK", [](auto& s) { s.Click(IDOK); }, 1, true},
        {"Cancel command", [](auto& s) {
             s.Then("send Cancel", [](HWND d) { return SendMessageA(d, WM_COMMAND, IDCANCEL, 0) == TRUE; });
         }, 0, false},
        {"close box", [](auto& s) { s.Close(); }, 0, false},
        {"another command first", [](auto& s) {
             s.Then("send 77", [](HWND d) {
                 // The command is claimed as handled, yet the dialog must still be running for the
                 // close box to end it.
                 return SendMessageA(d, WM_COMMAND, 77, 0) == TRUE && IsModalDialogRunning(d);
             }).Close();
         }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The OK case sets the mark, which would otherwise carry over into the cases that expect
        // it unset.
        ResetSaveRequired();
        ScriptedDialogDriver script;
        c.act(script);
        EXPECT_EQ(About(script), c.answer);
        EXPECT_TRUE(script.Succeeded()) << script.Error();
        EXPECT_EQ(SaveRequired(), c.saveRequired);
    }
}

// Both procedures answer WM_INITDIALOG with TRUE, leaving the focus to the dialog manager: the
// first tab stop of each template has it when the dialog opens (the OK button of About, the key
// swatch of Control), on every front end that draws these dialogs.
TEST_F(FilterDialogs, BothDialogsOpenWithTheFocusOnTheirFirstTabStop) {
    const struct {
        const char* dialog;
        int firstTabStop;
        std::function<int(ScriptedDialogDriver&)> open;
    } cases[] = {{"About", IDOK, [this](ScriptedDialogDriver& s) { return About(s); }},
                 {"Control", IDC_KEY_SWATCH, [this](ScriptedDialogDriver& s) { return Control(s); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        HWND focus = nullptr, expected = nullptr;
        ScriptedDialogDriver script;
        script.Then("look at the focus", [&](HWND d) {
            focus = DialogInitialFocus(d);
            expected = GetDlgItem(d, c.firstTabStop);
            return true;
        });
        script.Close();
        c.open(script);
        EXPECT_TRUE(script.Succeeded()) << script.Error();
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(focus, expected) << "WM_INITDIALOG answered FALSE: no control has the focus";
    }
}

TEST_F(FilterDialogs, BothDialogsAnswerMinusOneWhenTheyCannotBeMade) {
    // Without the "Static" class neither template can be built.
    WNDPROC staticProc = FindWindowClass("Static");
    ASSERT_NE(staticProc, nullptr);
    ASSERT_TRUE(UnregisterWindowClass("Static"));
    const std::size_t windows = LiveWindowCount();
    ScriptedDialogDriver script;
    ScopedDialogDriver use(script);
    const int about = filter->OpenAboutDialog(host.Handle());
    const int control = filter->OpenControlDialog(host.Handle());
    // Registered again before the results are judged, so the class is back for later tests
    // whatever they show.
    RegisterWindowClass("Static", staticProc);
    EXPECT_EQ(about, -1);
    EXPECT_EQ(control, -1);
    // A failed build must also take down the windows it had already made.
    EXPECT_EQ(LiveWindowCount(), windows);
    EXPECT_FALSE(SaveRequired());
    EXPECT_EQ(Block(), Pack({}));
}

}  // namespace
