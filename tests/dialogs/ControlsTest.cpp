// The runtime's controls through the plug-in interfaces (ISpinnerControl, IColorSwatch) and
// through user actions, with the notifications their parent receives.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <vector>

#include "CustomControls.h"
#include "tarnhost/Controls.h"
#include "tarnhost/Windows.h"

namespace {

using namespace tarnhost;

// One WM_COMMAND as the parent receives it: the control's id from the low word of wParam, the
// notification code from the high word, and the sender's handle from lParam. The defaulted
// comparison lets tests match whole lists, order included.
struct Command {
    WORD id;
    WORD code;
    HWND control;
    bool operator==(const Command&) const = default;
};

// A window procedure gets no pointer to the fixture, so the record is a static shared by all tests
// here and has to be cleared between them.
std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

LRESULT CALLBACK ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND)
        Commands().push_back({LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)});
    return DefWindowProc(w, m, wp, lp);
}

// Gives each test a parent window that logs notifications, and checks at the end that no control
// interface was left unreleased.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        // The control classes must be registered before Child can create windows of them.
        InitCustomControls(nullptr);
        parent = CreateHostWindow(ParentProc, "parent");
        Commands().clear();
    }
    void TearDown() override {
        // Destroying the parent takes its children along, but interfaces are counted apart from
        // windows: each one a test gets must be released even if its window is already gone.
        DestroyWindow(parent);
        EXPECT_EQ(OutstandingSpinnerInterfaces(), 0u);
        EXPECT_EQ(OutstandingSwatchInterfaces(), 0u);
    }
    HWND Child(const char* cls, int id, DWORD style = 0, const char* text = "") {
        HWND w = CreateWindowFrom(
            {.className = cls, .text = text, .id = id, .style = ws::Child | style, .parent = parent});
        EXPECT_NE(w, nullptr) << cls;
        return w;
    }

    HWND parent = nullptr;
};

// ---- Spinners -------------------------------------------------------------------------------

class Spinners : public Controls {
protected:
    // Builds the usual pair, an integer edit linked to a spinner limited to 0..255. The log is
    // cleared last so that anything sent during the setup does not count in a test.
    void SetUp() override {
        Controls::SetUp();
        edit = Child("CustEdit", 1026);
        spinnerWindow = Child("SpinnerControl", 1046);
        spin = GetISpinner(spinnerWindow);
        spin->LinkToEdit(edit, EDITTYPE_INT);
        spin->SetLimits(0, 255, FALSE);
        Commands().clear();
    }
    void TearDown() override {
        // Released before the base teardown, which expects the count of outstanding spinner
        // interfaces to be zero.
        ReleaseISpinner(spin);
        Controls::TearDown();
    }
    HWND edit = nullptr;
    HWND spinnerWindow = nullptr;
    ISpinnerControl* spin = nullptr;
};

TEST_F(Spinners, SetValueShowsInTheLinkedEditWithoutTellingTheParent) {
    // The second argument decides whether the parent is told: FALSE changes value and text
    // silently, TRUE also sends CC_SPINNER_CHANGE.
    spin->SetValue(42, FALSE);
    EXPECT_EQ(spin->GetIVal(), 42);
    EXPECT_EQ(WindowText(edit), "42");
    EXPECT_TRUE(Commands().empty());
    spin->SetValue(7, TRUE);
    EXPECT_EQ(Commands(), (std::vector<Command>{{1046, CC_SPINNER_CHANGE, spinnerWindow}}));
}

TEST_F(Spinners, LimitsBoundUserInputButLeaveAValueSetByTheProgramAsItIs) {
    spin->SetValue(-1, FALSE);
    EXPECT_EQ(spin->GetIVal(), -1) << "the program's value is kept, like a stored negative threshold";
    struct Case {
        double typed;
        int shown;
    };
    // 300 and -5 are pulled to the nearer limit, while 254.6 is within the limits and becomes 255
    // by rounding to an integer.
    for (Case c : {Case{300, 255}, Case{-5, 0}, Case{17, 17}, Case{254.6, 255}}) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(UserSetSpinner(spinnerWindow, c.typed));
        EXPECT_EQ(spin->GetIVal(), c.shown);
        EXPECT_EQ(WindowText(edit), std::to_string(c.shown));
    }
    // One notification for each of the four typed values, and none for the program's own SetValue.
    EXPECT_EQ(Commands().size(), 4u);
    spin->SetValue(400, FALSE);
    spin->SetLimits(0, 100, TRUE);
    EXPECT_EQ(spin->GetIVal(), 100) << "limits given with limitCurrent clamp the value";
}

// Limits given the wrong way round bound nothing, so a typed value may be far beyond what a
// float or an int holds: the interface answers the nearest value it can.
TEST_F(Spinners, ValuesBeyondFloatAndIntRangeSaturateWhenLimitsAreInverted) {
    spin->LinkToEdit(edit, EDITTYPE_FLOAT);
    // The lower limit lies above the upper one, which turns clamping off.
    spin->SetLimits(10.0f, -10.0f, FALSE);
    struct Case {
        double typed;
        float asFloat;
        int asInt;
    };
    const float top = std::numeric_limits<float>::max();
    // 1e300 is past the largest float, about 3.4e38, so each getter stops at the end of its own
    // type. 2.5 fits a float exactly and rounds up to 3 as an integer.
    for (Case c : {Case{1e300, top, INT_MAX}, Case{-1e300, -top, INT_MIN}, Case{2.5, 2.5f, 3}}) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(UserSetSpinner(spinnerWindow, c.typed));
        EXPECT_EQ(spin->GetFVal(), c.asFloat);
        EXPECT_EQ(spin->GetIVal(), c.asInt);
    }
}

TEST_F(Spinners, TypingIntoTheLinkedEditSetsTheSpinnerAndTextThatIsNoNumberIsRefused) {
    spin->SetValue(3, FALSE);
    // Spaces around the number are accepted, and the parent is told once, as for a change made on
    // the spinner itself.
    ASSERT_TRUE(UserEnterText(edit, " 12 "));
    EXPECT_EQ(spin->GetIVal(), 12);
    EXPECT_EQ(Commands(), (std::vector<Command>{{1046, CC_SPINNER_CHANGE, spinnerWindow}}));
    // "nan" and "inf" are refused although common number parsers accept them. After a refusal the
    // edit goes back to the last good value.
    for (const char* bad : {"", "abc", "12x", "nan", "inf"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(UserEnterText(edit, bad));
        EXPECT_EQ(spin->GetIVal(), 12);
        EXPECT_EQ(WindowText(edit), "12");
    }
    // Out of range is not the same as unreadable: 999 is accepted and then clamped to 255.
    ASSERT_TRUE(UserEnterText(edit, "999"));
    EXPECT_EQ(spin->GetIVal(), 255);
}

TEST_F(Spinners, ResetRestoresTheResetValueAndAGreyedSpinnerRefusesTheUser) {
    spin->SetResetValue(2);
    spin->SetValue(90, FALSE);
    ASSERT_TRUE(UserResetSpinner(spinnerWindow));
    EXPECT_EQ(spin->GetIVal(), 2);
    // Greying blocks both user actions, which return false and leave the value at 2, until
    // Enable(TRUE).
    spin->Enable(FALSE);
    EXPECT_FALSE(spin->IsEnabled());
    EXPECT_FALSE(ReadSpinner(spinnerWindow)->enabled);
    EXPECT_FALSE(UserSetSpinner(spinnerWindow, 50));
    EXPECT_FALSE(UserResetSpinner(spinnerWindow));
    EXPECT_EQ(spin->GetIVal(), 2);
    spin->Enable(TRUE);
    EXPECT_TRUE(UserSetSpinner(spinnerWindow, 50));
}

TEST_F(Spinners, AnInterfaceOnAGoneOrForeignWindowDoesNothingHarmful) {
    // A window of another class still yields an interface, not null. Its setter has no effect, its
    // getter answers 0, and it must be released like any other.
    ISpinnerControl* onStatic = GetISpinner(Child("Static", 5));
    ASSERT_NE(onStatic, nullptr);
    onStatic->SetValue(5, TRUE);
    EXPECT_EQ(onStatic->GetIVal(), 0);
    ReleaseISpinner(onStatic);
    // From here spin outlives its window. Its calls do nothing and send nothing, and TearDown
    // still releases it.
    DestroyWindow(spinnerWindow);
    spin->SetValue(9, TRUE);
    spin->LinkToEdit(edit, EDITTYPE_INT);
    EXPECT_EQ(spin->GetIVal(), 0);
    EXPECT_FALSE(spin->IsEnabled());
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(UserEnterText(edit, "5")) << "the edit is on its own again";
}

// ---- Colour swatches ------------------------------------------------------------------------

TEST_F(Controls, ASwatchTakesItsColourFromGetIColorSwatchAndTheUsersPick) {
    HWND swatchWindow = Child("ColorSwatch", 1029);
    IColorSwatch* swatch = GetIColorSwatch(swatchWindow, RGB(255, 0, 0), "AlphaColor");
    EXPECT_EQ(swatch->GetColor(), RGB(255, 0, 0));
    EXPECT_EQ(SwatchName(swatchWindow), "AlphaColor");
    EXPECT_TRUE(Commands().empty());
    // The top byte is set on purpose to show that it is dropped and the colour reads back as plain
    // RGB(1, 2, 3).
    ASSERT_TRUE(UserPickColor(swatchWindow, RGB(1, 2, 3) | 0xFF000000u));
    EXPECT_EQ(swatch->GetColor(), RGB(1, 2, 3)) << "only the three colour bytes are kept";
    EXPECT_EQ(Commands(), (std::vector<Command>{{1029, CC_COLOR_CHANGE, swatchWindow}}));
    EnableWindow(swatchWindow, false);
    EXPECT_FALSE(UserPickColor(swatchWindow, RGB(9, 9, 9)));
    EXPECT_EQ(swatch->GetColor(), RGB(1, 2, 3));
    ReleaseIColorSwatch(swatch);
}

// ---- Buttons --------------------------------------------------------------------------------

TEST_F(Controls, ClickingButtonsChecksWhatIsCheckableAndTellsTheParent) {
    HWND box = Child("Button", 1005, bs::AutoCheckBox, "Ignore &background");
    HWND push = Child("Button", 1, bs::DefPushButton, "OK");
    HWND group = Child("Button", -1, bs::GroupBox, "Color");
    ASSERT_TRUE(UserClick(box));
    // The automatic check box flips its own state on each click, so the parent need not set it.
    // The push button below sends BN_CLICKED too but stays unchecked.
    EXPECT_EQ(IsDlgButtonChecked(parent, 1005), static_cast<UINT>(BST_CHECKED));
    ASSERT_TRUE(UserClick(box));
    EXPECT_EQ(IsDlgButtonChecked(parent, 1005), static_cast<UINT>(BST_UNCHECKED));
    ASSERT_TRUE(UserClick(push));
    EXPECT_EQ(IsDlgButtonChecked(parent, 1), static_cast<UINT>(BST_UNCHECKED));
    // A group box takes no click, so the list below ends at three entries.
    EXPECT_FALSE(UserClick(group));
    EXPECT_EQ(Commands(), (std::vector<Command>{{1005, BN_CLICKED, box},
                                                {1005, BN_CLICKED, box},
                                                {1, BN_CLICKED, push}}));
    SendMessageA(box, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(IsDlgButtonChecked(parent, 1005), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(Commands().size(), 3u) << "BM_SETCHECK tells nobody";
    EnableWindow(box, false);
    EXPECT_FALSE(UserClick(box));
    EXPECT_EQ(IsDlgButtonChecked(parent, 1005), static_cast<UINT>(BST_CHECKED));
}

TEST_F(Controls, AutomaticRadioButtonsOfOneGroupExcludeEachOther) {
    HWND a = Child("Button", 1, bs::AutoRadioButton | ws::Group);
    HWND b = Child("Button", 2, bs::AutoRadioButton);
    // ws::Group starts a new group at this button, leaving the first group with just the two
    // before it.
    HWND c = Child("Button", 3, bs::AutoRadioButton | ws::Group);  // next group
    // Clicking b last shows both sides of the rule: it clears a, in its own group, and leaves c
    // checked in the next one.
    UserClick(a);
    UserClick(c);
    UserClick(b);
    EXPECT_EQ(ButtonCheck(a), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(ButtonCheck(b), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(ButtonCheck(c), static_cast<UINT>(BST_CHECKED));
}

TEST(CustomControlClasses, InitCustomControlsRegistersThemAndCountsEveryCall) {
    // The count covers the whole process and each fixture's SetUp adds to it, so the test compares
    // with the value before its own two calls.
    const auto before = InitCustomControlsCount();
    int token = 0;
    // The address of a local makes a handle that cannot be mistaken for the null one the fixture
    // passes.
    HINSTANCE module = reinterpret_cast<HINSTANCE>(&token);
    InitCustomControls(module);
    InitCustomControls(module);
    EXPECT_EQ(InitCustomControlsCount(), before + 2);
    EXPECT_EQ(LastInitCustomControlsModule(), module);
    for (const char* cls : {"ColorSwatch", "CustEdit", "SpinnerControl", "Button", "Static", "Edit"})
        EXPECT_TRUE(IsWindowClassRegistered(cls)) << cls;
}

}  // namespace
