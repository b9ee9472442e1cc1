// The render effect's rollup pages as real widgets in a render-effects panel: placement, the
// Alpha spinner's greying under the ignore-background box, and every control editing the
// effect's block through the runtime's parameter map and showing it back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "../effect/EffectFixture.h"
#include "DesktopSupport.h"
#include "dialogs/EffectPages.h"
#include "dialogs/SwatchWidget.h"
#include "resources/resource.h"
#include "tarnhost/Controls.h"

namespace {

using namespace tarnhost;
using tarnwick_desktop::DialogView;
using tarnwick_desktop::EffectPages;
using tarnwick_test::BlockOf;
using tarnwick_test::EffectPtr;

// Drives the effect's rollup pages with synthetic mouse and key events, then reads the outcome
// from the widgets and, through IntAt, from the effect's parameter block. A test makes the effect
// first and opens EffectPages on it second, so leaving the scope destroys the pages while the
// effect still exists. Edits are checked in both directions: from a control into the block, and
// from SetValue back to the widgets. TearDown runs once those locals are gone, which is why it can
// expect no spinner or swatch interface to be outstanding.
class EffectPageWidgets : public tarnwick_test::EffectFixture {
protected:
    void TearDown() override {
        // A picker set by a test outlives that test and would answer swatch clicks in later ones.
        tarnwick_desktop::SetColorPicker(nullptr);
        EffectFixture::TearDown();
        EXPECT_EQ(OutstandingSpinnerInterfaces(), 0u);
        EXPECT_EQ(OutstandingSwatchInterfaces(), 0u);
    }
    static int IntAt(Effect& e, int index) {
        // The odd starting value makes a read that leaves v untouched fail the comparison instead
        // of passing for a plausible 0.
        int v = -12345;
        Interval valid = FOREVER;
        BlockOf(e)->GetValue(index, 0, v, valid);
        return v;
    }
};

// Sends one move event per pixel and releases at the last point, so callers can count one step per
// pixel: 5 pixels from a value of 0 give 5. Screen y grows downwards, hence the subtraction.
void DragUp(QWidget* w, int pixels) {
    const QPoint start = w->rect().center();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start);
    for (int i = 1; i <= pixels; ++i) QTest::mouseMove(w, start - QPoint(0, i));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, pixels));
}

TEST_F(EffectPageWidgets, BothPagesSitInTheRollupAtTheirTemplateRectangles) {
    EffectPtr effect = MustMakeEffect();
    QWidget window;
    EffectPages pages(*effect, &window);
    ASSERT_TRUE(pages.Opened());
    for (const char* title : {tarnwick_desktop::kEffectPageTitle, "About"}) {
        SCOPED_TRACE(title);
        DialogView* v = pages.Widget()->PageView(title);
        ASSERT_NE(v, nullptr);
        auto t = DialogTemplateOf(v->Dialog());
        ASSERT_TRUE(t);
        // Only the page's size is compared, so the zero x and y passed in play no part; where the
        // panel puts the page is left open.
        EXPECT_EQ(v->size(), tarnwick_test::DialogUnitsToPixels(v->font(), 0, 0, t->cx, t->cy).size());
        // Fatal, because the loop pairs widget i with template item i and would index past the end
        // of a shorter Controls().
        ASSERT_EQ(v->Controls().size(), t->items.size());
        for (std::size_t i = 0; i < t->items.size(); ++i) {
            const auto& item = t->items[i];
            SCOPED_TRACE(item.id);
            EXPECT_EQ(v->Controls()[i]->Widget()->geometry(),
                      tarnwick_test::DialogUnitsToPixels(v->font(), item.x, item.y, item.cx, item.cy));
        }
    }
    auto* box = qobject_cast<QCheckBox*>(pages.ParameterPage()->WidgetFor(IDC_IGNORE_BG));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Ignore &background") << "the mnemonic is kept for Qt to underline";
    pages.Widget()->resize(420, 300);
    window.resize(420, 300);
    pages.Widget()->show();
    tarnwick_test::SaveArtifact(*pages.Widget(), "effect-rollup");
}

TEST_F(EffectPageWidgets, TheAlphaSpinnerAndItsEditAreGreyedWhileIgnoreBackgroundIsOff) {
    EffectPtr effect = MustMakeEffect();
    EffectPages pages(*effect, nullptr);
    DialogView& page = *pages.ParameterPage();
    QWidget* spinner = page.WidgetFor(IDC_ALPHA_SPIN);
    QWidget* edit = page.WidgetFor(IDC_ALPHA_EDIT);
    QWidget* box = page.WidgetFor(IDC_IGNORE_BG);
    pages.Widget()->show();
    EXPECT_FALSE(spinner->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    DragUp(spinner, 5);
    EXPECT_EQ(IntAt(*effect, tarnwick_test::kAlpha), 0) << "a greyed spinner takes no drag";
    // The box starts unticked, so three clicks take it on, off and on again. Ending ticked leaves
    // the spinner enabled for the drag below.
    for (bool ticked : {true, false, true}) {
        SCOPED_TRACE(ticked);
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(qobject_cast<QCheckBox*>(box)->isChecked(), ticked);
        EXPECT_EQ(IntAt(*effect, tarnwick_test::kIgnoreBg), ticked ? 1 : 0);
        EXPECT_EQ(spinner->isEnabled(), ticked);
        EXPECT_EQ(edit->isEnabled(), ticked);
    }
    // The same drag that changed nothing while greyed now moves Alpha from 0 to 5, and the edit
    // follows.
    DragUp(spinner, 5);
    EXPECT_EQ(IntAt(*effect, tarnwick_test::kAlpha), 5);
    EXPECT_EQ(qobject_cast<QLineEdit*>(edit)->text(), "5");
}

TEST_F(EffectPageWidgets, EachControlEditsItsParameterAndShowsTheBlockBack) {
    struct Case {
        const char* what;
        int control;
        int index;
        std::function<void(DialogView&)> act;
        int expected;
    };
    // Red, green and blue start at 2, so drags of 7, 8 and 9 pixels expect 9, 10 and 11. Reads go
    // by parameter index: a green drag stored under blue's index would leave green at 2 instead of
    // 10. Typing 300 ends at the upper limit, 255.
    const std::vector<Case> cases = {
        {"red spinner", IDC_RED_SPIN, tarnwick_test::kRed, [](DialogView& v) { DragUp(v.WidgetFor(IDC_RED_SPIN), 7); }, 9},
        {"green spinner (index 3)", IDC_GREEN_SPIN, tarnwick_test::kGreen,
         [](DialogView& v) { DragUp(v.WidgetFor(IDC_GREEN_SPIN), 8); }, 10},
        {"blue spinner (index 2)", IDC_BLUE_SPIN, tarnwick_test::kBlue,
         [](DialogView& v) { DragUp(v.WidgetFor(IDC_BLUE_SPIN), 9); }, 11},
        {"red typed", IDC_RED_EDIT, tarnwick_test::kRed,
         [](DialogView& v) {
             auto* e = qobject_cast<QLineEdit*>(v.WidgetFor(IDC_RED_EDIT));
             e->setFocus();
             // With the old text selected, the typed digits replace it rather than join it; Return
             // then confirms the number.
             e->selectAll();
             QTest::keyClicks(e, "300");
             QTest::keyClick(e, Qt::Key_Return);
         },
         255},
        {"invert box", IDC_INVERT, tarnwick_test::kInvert,
         [](DialogView& v) { QTest::mouseClick(v.WidgetFor(IDC_INVERT), Qt::LeftButton); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new effect per row keeps the expected values independent of the rows before.
        EffectPtr effect = MustMakeEffect();
        QWidget window;
        EffectPages pages(*effect, &window);
        window.show();
        // The typed row needs keyboard focus, which Qt gives only within an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        c.act(*pages.ParameterPage());
        EXPECT_EQ(IntAt(*effect, c.index), c.expected);
    }
    EffectPtr effect = MustMakeEffect();
    EffectPages pages(*effect, nullptr);
    DialogView& page = *pages.ParameterPage();
    // Answers at once in place of an interactive dialog. The block holds colour channels as
    // fractions, so 51 comes back as 51 / 255 = 0.2.
    tarnwick_desktop::SetColorPicker([](QWidget*, QColor, const QString&) { return QColor(255, 0, 51); });
    QTest::mouseClick(page.WidgetFor(IDC_KEY_SWATCH), Qt::LeftButton);
    Color c;
    Interval valid = FOREVER;
    BlockOf(*effect)->GetValue(tarnwick_test::kColor, 0, c, valid);
    EXPECT_EQ(c, Color(1.0f, 0.0f, 0.2f));
    // Values written elsewhere show at once.
    BlockOf(*effect)->SetValue(tarnwick_test::kGreen, 0, 77);
    BlockOf(*effect)->SetValue(tarnwick_test::kInvert, 0, 1);
    BlockOf(*effect)->SetValue(tarnwick_test::kColor, 0, Color(0, 1, 0));
    // No events are processed between the writes and these reads, so the page has to refresh
    // within SetValue itself.
    EXPECT_EQ(qobject_cast<QLineEdit*>(page.WidgetFor(IDC_GREEN_EDIT))->text(), "77");
    EXPECT_TRUE(qobject_cast<QCheckBox*>(page.WidgetFor(IDC_INVERT))->isChecked());
    EXPECT_EQ(dynamic_cast<tarnwick_desktop::SwatchControl*>(page.Control(IDC_KEY_SWATCH))->Color(), QColor(0, 255, 0));
}

TEST_F(EffectPageWidgets, ARightClickPutsASpinnerBackToTheLastPassesValue) {
    EffectPtr effect = MustMakeEffect();
    EffectPages pages(*effect, nullptr);
    QWidget* red = pages.ParameterPage()->WidgetFor(IDC_RED_SPIN);
    DragUp(red, 20);
    EXPECT_EQ(IntAt(*effect, tarnwick_test::kRed), 22);
    // The drag has already ended with its button release, so this undoes a finished edit (2 + 20 =
    // 22, back to 2), not one in progress.
    QTest::mouseClick(red, Qt::RightButton);
    EXPECT_EQ(IntAt(*effect, tarnwick_test::kRed), 2);
    EXPECT_EQ(qobject_cast<QLineEdit*>(pages.ParameterPage()->WidgetFor(IDC_RED_EDIT))->text(), "2");
}

TEST_F(EffectPageWidgets, RollingAPageUpHidesItsControlsAndClosingTheDialogEmptiesThePanel) {
    EffectPtr effect = MustMakeEffect();
    QWidget window;
    // Held by pointer so that the pages can be destroyed in mid-test, while the effect and the
    // parent window live on.
    auto pages = std::make_unique<EffectPages>(*effect, &window);
    // isVisible() is true only when the ancestors are shown too, so the parent must be up before
    // the checks.
    window.show();
    DialogView* page = pages->ParameterPage();
    EXPECT_TRUE(page->isVisible());
    pages->Widget()->SetRolledUp(tarnwick_desktop::kEffectPageTitle, true);
    EXPECT_FALSE(page->isVisible());
    pages->Widget()->SetRolledUp(tarnwick_desktop::kEffectPageTitle, false);
    EXPECT_TRUE(page->isVisible());
    // Counted just before the reset, so that only windows closed by it can lower the number. The
    // page pointer must not be used after that.
    const std::size_t windows = LiveWindowCount();
    pages.reset();
    EXPECT_LT(LiveWindowCount(), windows) << "the pages' windows are gone";
}

}  // namespace
