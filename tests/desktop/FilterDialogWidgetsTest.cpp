// The filter's Control and About dialogs as real widgets: where every control is drawn, the tab
// order and first focus, and what mouse and keyboard do to the 24-byte block the filter writes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "../filter/FilterFixture.h"
#include "DesktopSupport.h"
#include "dialogs/ControlWidgets.h"
#include "dialogs/DialogFont.h"
#include "dialogs/SpinnerWidget.h"
#include "dialogs/SwatchWidget.h"
#include "resources/resource.h"
#include "tarnhost/Controls.h"
#include "tarnhost/Reports.h"

namespace {

using namespace tarnhost;
using tarnwick_desktop::DialogView;
using tarnwick_test::Config;
using tarnwick_test::ConfigBlock;
using tarnwick_test::Pack;
using tarnwick_test::RunModal;

// Opens the filter's Control and About dialogs modally and works them with mouse and key events
// from inside their own loop. An action goes through RunModal, which calls it once the dialog is
// up; the action has to end the dialog itself, by a button, a key or the close box, and the
// dialog's answer then comes back as the return value. Tests of edits load a configuration first
// and read the filter's block only after the dialog has closed, so they see what was committed and
// not what the widgets showed.
class FilterDialogWidgets : public tarnwick_test::FilterFixture {
protected:
    void TearDown() override {
        // The picker set by the editing test outlives its dialog, so it is dropped here before
        // another test can meet it.
        tarnwick_desktop::SetColorPicker(nullptr);
        EXPECT_EQ(OutstandingSpinnerInterfaces(), 0u);
        EXPECT_EQ(OutstandingSwatchInterfaces(), 0u);
    }
    ConfigBlock Block() {
        ConfigBlock b{};
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. If
        // the write fails, the caller still gets a block that started zeroed.
        EXPECT_EQ(filter->WriteConfig(b.data()), TRUE);
        return b;
    }
    // Blocks until the dialog ends and returns its answer, 1 for OK and 0 for a cancelled dialog.
    // The action runs during this call, so it may capture the caller's locals by reference.
    int Control(const std::function<void(DialogView&)>& act) {
        return RunModal([&] { return filter->OpenControlDialog(host.Handle()); }, act);
    }
    int About(const std::function<void(DialogView&)>& act) {
        return RunModal([&] { return filter->OpenAboutDialog(host.Handle()); }, act);
    }
};

// Clicks the centre unless a point is given. A null QPoint is (0, 0), so the top left corner
// itself cannot be asked for. A missing control ends only this helper; the calling action goes on.
void Click(DialogView& v, int id, Qt::MouseButton button = Qt::LeftButton, QPoint at = {}) {
    QWidget* w = v.WidgetFor(id);
    ASSERT_NE(w, nullptr) << "control " << id;
    QTest::mouseClick(w, button, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
}

// Drags a spinner up by `pixels` (down when negative) with the left button.
void Drag(DialogView& v, int id, int pixels) {
    QWidget* w = v.WidgetFor(id);
    ASSERT_NE(w, nullptr);
    const QPoint start = w->rect().center();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start);
    // The sign picks the direction while the count comes from the absolute value: -40 sends 40
    // moves, each one pixel further down, and the release lands on the last of them.
    for (int step = 1; step <= std::abs(pixels); ++step)
        QTest::mouseMove(w, start - QPoint(0, pixels > 0 ? step : -step));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, pixels));
}

// Replaces the whole text of an edit. The number is already confirmed on return, so callers can
// read the text or press OK straight away.
void Type(DialogView& v, int id, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(v.WidgetFor(id));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);  // leaving the edit confirms it
}

// Reads the value from the runtime's spinner, not from the edit beside it. The control must exist,
// as its pointer is used unchecked; -999 stands for a window that gives no spinner reading and
// matches no value the tests expect.
int SpinnerValue(DialogView& v, int id) {
    auto s = ReadSpinner(v.Control(id)->Window());
    return s ? static_cast<int>(s->value) : -999;
}

TEST_F(FilterDialogWidgets, EveryControlSitsAtItsTemplateRectangleInTheDialogFont) {
    for (int which : {IDD_FILTER_CONTROL, IDD_FILTER_ABOUT}) {
        SCOPED_TRACE(which);
        auto open = [&] {
            return which == IDD_FILTER_CONTROL ? filter->OpenControlDialog(host.Handle())
                                               : filter->OpenAboutDialog(host.Handle());
        };
        RunModal(open, [&](DialogView& v) {
            auto t = DialogTemplateOf(v.Dialog());
            ASSERT_TRUE(t);
            EXPECT_EQ(t->fontName, "MS Sans Serif");
            // 8 * 96 / 72 = 10.67, which rounds to 11 pixels.
            EXPECT_EQ(v.font().pixelSize(), 11) << "8 points at 96 dpi";
            // The rectangles below are computed from the view's own font, so they would still
            // agree after a font substitution; this check is what notices one.
            EXPECT_TRUE(QFontInfo(v.font()).family() == "Liberation Sans" || QFontInfo(v.font()).family().toStdString() == t->fontName)
                << QFontInfo(v.font()).family().toStdString() << ": not metric-compatible";
            EXPECT_EQ(v.size(), tarnwick_test::DialogUnitsToPixels(v.font(), 0, 0, t->cx, t->cy).size());
            ASSERT_EQ(v.Controls().size(), t->items.size());
            for (std::size_t i = 0; i < t->items.size(); ++i) {
                const auto& item = t->items[i];
                SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(item.id));
                QWidget* w = v.Controls()[i]->Widget();
                EXPECT_EQ(w->geometry(), tarnwick_test::DialogUnitsToPixels(v.font(), item.x, item.y, item.cx, item.cy));
                // A second conversion, done by the runtime, guards against the test helper and the
                // widgets sharing the same mistake.
                const Rect r = MapDialogRect(v.Dialog(), {item.x, item.y, item.cx, item.cy});
                EXPECT_EQ(w->geometry(), QRect(r.x, r.y, r.width, r.height)) << "the runtime's rectangle";
                EXPECT_TRUE(w->isVisible());
            }
            tarnwick_test::SaveArtifact(v, "dialog-" + std::to_string(which));
            // Ends the modal loop; without it the dialog would stay up until RunModal's timer
            // closes it and fails the test.
            Click(v, IDOK);
        });
    }
}

TEST_F(FilterDialogWidgets, ControlsDrawAsTheirClassAndStyleSay) {
    Control([&](DialogView& v) {
        auto* ok = qobject_cast<QPushButton*>(v.WidgetFor(IDOK));
        auto* cancel = qobject_cast<QPushButton*>(v.WidgetFor(IDCANCEL));
        // A fatal failure in here leaves only the lambda, with the dialog still open; RunModal's
        // timer then closes it.
        ASSERT_TRUE(ok && cancel);
        EXPECT_TRUE(ok->isDefault());
        EXPECT_FALSE(cancel->isDefault());
        EXPECT_EQ(ok->text(), "OK");
        int groups = 0;
        std::map<QString, Qt::Alignment> labels;
        for (auto* c : v.Controls()) {
            if (auto* g = qobject_cast<QGroupBox*>(c->Widget())) {
                ++groups;
                EXPECT_TRUE(g->title() == "Color" || g->title() == "Threshold");
            }
            // The mask drops the vertical alignment bits, so the comparisons below see the
            // horizontal part alone.
            if (auto* l = qobject_cast<QLabel*>(c->Widget())) labels[l->text()] = l->alignment() & Qt::AlignHorizontal_Mask;
        }
        EXPECT_EQ(groups, 2);
        // Looking up a label that was not found inserts an empty alignment, which equals none of
        // the expected values, so a missing label fails here too.
        EXPECT_EQ(labels["Red: "], Qt::AlignHCenter);
        EXPECT_EQ(labels["Green: "], Qt::AlignRight);
        EXPECT_EQ(labels["Blue: "], Qt::AlignRight);
        EXPECT_NE(dynamic_cast<tarnwick_desktop::SwatchControl*>(v.Control(IDC_KEY_SWATCH)), nullptr);
        EXPECT_NE(dynamic_cast<tarnwick_desktop::SpinnerControl*>(v.Control(IDC_RED_SPIN)), nullptr);
        EXPECT_EQ(qobject_cast<QLineEdit*>(v.WidgetFor(IDC_RED_EDIT))->text(), "2");
        Click(v, IDCANCEL);
    });
}

TEST_F(FilterDialogWidgets, TabOrderAndFirstFocusFollowTheTemplate) {
    Control([&](DialogView& v) {
        EXPECT_EQ(QApplication::focusWidget(), v.WidgetFor(IDC_KEY_SWATCH)) << "first tab stop";
        std::vector<int> order;
        QWidget* w = v.WidgetFor(IDC_KEY_SWATCH);
        // Six rounds match the six expected stops. A chain with fewer stops would come back to the
        // swatch and list it twice, and an extra stop would displace a later one, so both show in
        // the comparison.
        for (int i = 0; i < 6 && w; ++i) {
            auto* control = dynamic_cast<tarnwick_desktop::ControlWidget*>(w);
            order.push_back(control ? WindowId(control->Window()) : 0);
            // Skips widgets that Tab does not stop at, such as the spinners. The test for the
            // swatch ends the walk after one full circle even if nothing else takes Tab.
            do {
                w = w->nextInFocusChain();
            } while (w != v.WidgetFor(IDC_KEY_SWATCH) && !(w->focusPolicy() & Qt::TabFocus));
        }
        EXPECT_EQ(order, (std::vector<int>{IDC_KEY_SWATCH, IDC_RED_EDIT, IDC_GREEN_EDIT, IDC_BLUE_EDIT, IDOK, IDCANCEL}));
        for (int id : {IDC_RED_SPIN, IDC_GREEN_SPIN, IDC_BLUE_SPIN})
            EXPECT_FALSE(v.WidgetFor(id)->focusPolicy() & Qt::TabFocus) << id;
        Click(v, IDCANCEL);
    });
}

TEST_F(FilterDialogWidgets, MouseAndKeyboardEditTheBlockThroughTheDialog) {
    struct Case {
        const char* what;
        Config before;
        std::function<void(DialogView&)> act;
        int answer;
        Config after;
    };
    // Low bytes other than 0xFF matter here: OK would turn 0x500 into 0x5FF, so a cancelled dialog
    // that wrote anything back would be noticed.
    const Config odd{.keyR = 0x1200, .keyG = 0x3401, .keyB = 0xFFFF, .keyA = 7, .thrR = 0x500, .thrG = 0, .thrB = 0x7FFF};
    // The dialog edits the high byte of each word and OK writes it back with a low byte of 0xFF,
    // that is value * 256 + 255. A threshold of 2 becomes 0x2FF, 14 becomes 0x0EFF and 40 becomes
    // 0x28FF. A key channel of 0x12 becomes 0x12FF. Dragging red down 40 from 2 stops at 0 and so
    // gives 0xFF.
    const std::vector<Case> cases = {
        {"OK at once", {}, [](DialogView& v) { Click(v, IDOK); }, 1,
         {.keyR = 0xFFFF, .keyG = 0xFF, .keyB = 0xFF, .thrR = 0x2FF, .thrG = 0x2FF, .thrB = 0x2FF}},
        {"arrows, drag, wheel, typing, picking, then Return",
         {},
         [](DialogView& v) {
             // The two arrows share one widget: a point near its top edge steps up, one near its
             // bottom edge steps down. Red goes 2, 3, 2, 3 and ends as 0x3FF.
             QWidget* red = v.WidgetFor(IDC_RED_SPIN);
             Click(v, IDC_RED_SPIN, Qt::LeftButton, {red->width() / 2, 1});                  // up: 3
             Click(v, IDC_RED_SPIN, Qt::LeftButton, {red->width() / 2, red->height() - 2});  // down: 2
             Click(v, IDC_RED_SPIN, Qt::LeftButton, {red->width() / 2, 1});                  // 3
             Drag(v, IDC_GREEN_SPIN, 12);                                                    // 2 + 12
             // Qt counts 120 per wheel notch, so 240 is two steps. The 40 typed next replaces the
             // resulting 4, which is why blue ends at 0x28FF.
             QWheelEvent wheel(QPointF(2, 2), v.WidgetFor(IDC_BLUE_SPIN)->mapToGlobal(QPointF(2, 2)), {},
                               {0, 240}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(v.WidgetFor(IDC_BLUE_SPIN), &wheel);                     // 2 + 2
             Type(v, IDC_BLUE_EDIT, "40");
             tarnwick_desktop::SetColorPicker([](QWidget*, QColor, const QString&) { return QColor(0x12, 0x34, 0x56); });
             Click(v, IDC_KEY_SWATCH);
             QTest::keyClick(&v, Qt::Key_Return);  // the default button
         },
         1,
         {.keyR = 0x12FF, .keyG = 0x34FF, .keyB = 0x56FF, .thrR = 0x3FF, .thrG = 0x0EFF, .thrB = 0x28FF}},
        {"drag beyond the limit", {}, [](DialogView& v) { Drag(v, IDC_RED_SPIN, -40); Click(v, IDOK); }, 1,
         {.keyR = 0xFFFF, .keyG = 0xFF, .keyB = 0xFF, .thrR = 0xFF, .thrG = 0x2FF, .thrB = 0x2FF}},
        {"typed text that is not a number", {},
         [](DialogView& v) {
             Type(v, IDC_RED_EDIT, "abc");
             // Type has already left the edit with Tab, so the refusal has happened by the time
             // the text is read.
             EXPECT_EQ(qobject_cast<QLineEdit*>(v.WidgetFor(IDC_RED_EDIT))->text(), "2") << "the refused text goes";
             Click(v, IDOK);
         },
         1, {.keyR = 0xFFFF, .keyG = 0xFF, .keyB = 0xFF, .thrR = 0x2FF, .thrG = 0x2FF, .thrB = 0x2FF}},
        {"right-click resets to the value it opened with", {.thrR = 0x900},
         [](DialogView& v) {
             // 0x900 opens as 9, and 9 + 30 = 39. The reset returns to 9, not to the default 2,
             // and OK then writes 0x9FF.
             Drag(v, IDC_RED_SPIN, 30);
             EXPECT_EQ(SpinnerValue(v, IDC_RED_SPIN), 39);
             Click(v, IDC_RED_SPIN, Qt::RightButton);
             EXPECT_EQ(SpinnerValue(v, IDC_RED_SPIN), 9);
             Click(v, IDOK);
         },
         1, {.keyR = 0xFFFF, .keyG = 0xFF, .keyB = 0xFF, .thrR = 0x9FF, .thrG = 0x2FF, .thrB = 0x2FF}},
        {"Cancel", odd, [](DialogView& v) { Drag(v, IDC_RED_SPIN, 9); Click(v, IDCANCEL); }, 0, odd},
        {"Escape", odd, [](DialogView& v) { Drag(v, IDC_RED_SPIN, 9); QTest::keyClick(&v, Qt::Key_Escape); }, 0, odd},
        {"the close box", odd, [](DialogView& v) { Drag(v, IDC_RED_SPIN, 9); v.close(); }, 0, odd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The filter is shared by all rows, so its configuration is loaded anew before each dialog
        // opens.
        Configure(c.before);
        EXPECT_EQ(Control(c.act), c.answer);
        // Compares the packed blocks whole, so a change to a word the row never touched fails as
        // well.
        EXPECT_EQ(Block(), Pack(c.after));
    }
}

TEST_F(FilterDialogWidgets, AboutOkMarksTheSceneAndTheCloseBoxDoesNot) {
    struct Case {
        const char* what;
        std::function<void(DialogView&)> act;
        int answer;
        bool saveRequired;
    };
    const std::vector<Case> cases = {
        {"OK", [](DialogView& v) { Click(v, IDOK); }, 1, true},
        {"Return", [](DialogView& v) { QTest::keyClick(&v, Qt::Key_Return); }, 1, true},
        {"close box", [](DialogView& v) { v.close(); }, 0, false},
        {"Escape", [](DialogView& v) { QTest::keyClick(&v, Qt::Key_Escape); }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag would otherwise stay set from the OK row and hide what the later rows do.
        ResetSaveRequired();
        EXPECT_EQ(About(c.act), c.answer);
        EXPECT_EQ(SaveRequired(), c.saveRequired);
    }
}

}  // namespace
