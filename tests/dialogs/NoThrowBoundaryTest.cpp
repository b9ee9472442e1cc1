// Nothing thrown on either side crosses the plug-in boundary: window procedures and dialog
// procedures that throw (as a faulty plug-in's might) while the runtime runs them are answered
// with each entry point's failure value.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "CustomControls.h"
#include "DialogTestSupport.h"
#include "tarnhost/Controls.h"
#include "tarnhost/DialogDriver.h"
#include "tarnhost/Dialogs.h"
#include "tarnhost/Windows.h"

namespace {

using namespace tarnhost;

// Throws for every message but its creation.
LRESULT CALLBACK ThrowingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_CREATE || m == WM_DESTROY) return DefWindowProc(w, m, wp, lp);
    throw std::runtime_error("window procedure failed");
}

INT_PTR CALLBACK ThrowingDialogProc(HWND, UINT m, WPARAM, LPARAM) {
    if (m == WM_INITDIALOG) throw std::bad_alloc();
    return FALSE;
}

class NoThrowBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        InitCustomControls(nullptr);
        parent = CreateHostWindow(ThrowingProc, "throwing parent");
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override { DestroyWindow(parent); }

    HWND parent = nullptr;
};

TEST_F(NoThrowBoundary, WindowCallsAnswerTheirFailureValue) {
    HWND button = CreateWindowFrom({.className = "Button", .id = 7, .style = ws::Child, .parent = parent, .proc = ThrowingProc});
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(SendMessageA(parent, WM_USER, 1, 2), 0);
    EXPECT_EQ(IsDlgButtonChecked(parent, 7), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(GetDlgItem(parent, 7), button);
    EXPECT_EQ(GetParent(button), parent);
}

// A control telling a parent that throws still keeps what it was given.
TEST_F(NoThrowBoundary, ControlsNotifyingAThrowingParentKeepTheirValues) {
    HWND spinner = CreateWindowFrom({.className = SPINNER_CLASS, .id = 9, .style = ws::Child, .parent = parent});
    HWND swatch = CreateWindowFrom({.className = COLORSWATCH_CLASS, .id = 10, .style = ws::Child, .parent = parent});
    ASSERT_NE(spinner, nullptr);
    ASSERT_NE(swatch, nullptr);
    ISpinnerControl* spin = GetISpinner(spinner);
    ASSERT_NE(spin, nullptr);
    spin->SetLimits(0, 100, FALSE);
    spin->SetValue(42, TRUE);
    EXPECT_EQ(spin->GetIVal(), 42);
    ReleaseISpinner(spin);
    IColorSwatch* colour = GetIColorSwatch(swatch, RGB(1, 2, 3), "Key");
    ASSERT_NE(colour, nullptr);
    colour->SetColor(RGB(4, 5, 6), TRUE);
    EXPECT_EQ(colour->GetColor(), RGB(4, 5, 6));
    ReleaseIColorSwatch(colour);
}

// The throw is contained where the runtime called the procedure; a dialog that then never ends
// itself is closed as cancelled, so the host neither crashes nor hangs.
TEST_F(NoThrowBoundary, AModalDialogWhoseProcedureThrowsEndsCancelled) {
    tarnwick_test::TestResources res;
    ScriptedDialogDriver script;
    script.Click(IDOK);
    ScopedDialogDriver use(script);
    EXPECT_EQ(DialogBoxParamA(res.Module(), MAKEINTRESOURCEA(tarnwick_test::kPlainDialog), parent, ThrowingDialogProc, 0), 0);
    EXPECT_EQ(script.Results(), (std::vector<INT_PTR>{0}));
}

}  // namespace
