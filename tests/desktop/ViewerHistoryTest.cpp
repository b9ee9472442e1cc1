// The viewer's undo and redo, driven with the keyboard's shortcuts: every kind of change goes
// back and comes again, the dialog showing it and the frame keyed with it, a spinner drag is
// one step, and the dock's Cancel is a step of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "ViewerFixture.h"
#include "tarnhost/Controls.h"
#include "viewer/FilterDock.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;

// Drags a spinner up by `pixels`, a move per pixel, as a person's mouse does.
void Drag(ViewerWindow& w, int id, int pixels) {
    QWidget* spinner = w.Controls()->WidgetFor(id);
    const QPoint start = spinner->rect().center();
    QTest::mousePress(spinner, Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= pixels; ++step) QTest::mouseMove(spinner, start - QPoint(0, step));
    QTest::mouseRelease(spinner, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, pixels));
}

void Wheel(ViewerWindow& w, int id, int notches) {
    QWidget* spinner = w.Controls()->WidgetFor(id);
    const QPointF at = QRectF(spinner->rect()).center();
    QWheelEvent event(at, spinner->mapToGlobal(at), {}, {0, 120 * notches}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(spinner, &event);
}

// A shortcut as typed, wherever the focus is in the window.
void Type(ViewerWindow& w, QKeySequence keys) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &w.Image();
    QTest::keySequence(target, keys);
}

TEST_F(Viewer, UndoAndRedoTakeEveryFilterChangeBackAndADragIsOneStep) {
    ViewerWindow w(Plugin(), host, FilterSetup(Plate()));
    std::vector<tarnwick_engine::FilterBlock> states;  // after each change
    std::vector<std::vector<int>> alphas;           // the frame keyed with it
    auto alpha = [&] {
        std::vector<int> a;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) a.push_back(AlphaAt(*w.Shown(), x, y));
        return a;
    };
    auto keep = [&] {
        states.push_back(w.Dock()->Block());
        alphas.push_back(alpha());
    };
    // What the dialog shows and what the frame is keyed with, against a state.
    auto shows = [&](std::size_t i, const char* what) {
        SCOPED_TRACE(what);
        const auto& b = states[i];
        EXPECT_EQ(w.Dock()->Block(), b);
        EXPECT_EQ(tarnhost::SwatchColor(ControlOf(w, kSwatch)), RGB(b[5], b[7], b[9]));
        EXPECT_EQ(tarnhost::ReadSpinner(ControlOf(w, kRedSpin))->value, b[13]);
        EXPECT_EQ(tarnhost::ReadSpinner(ControlOf(w, kGreenSpin))->value, b[17]);
        EXPECT_EQ(alpha(), alphas[i]) << "the frame keyed with it again";
    };
    auto step = [&](QKeySequence keys) { return Do([&w, keys] { Type(w, keys); }); };
    WithViewer(w, {
        Do([&] {
            w.activateWindow();
            keep();
            EXPECT_FALSE(w.findChild<QAction*>("undo")->isEnabled()) << "nothing to undo yet";
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));  // key (120, 80, 190)
        }),
        Settle(w),
        Do([&] {
            keep();
            Drag(w, kRedSpin, 25);  // red 2 -> 27 through 25 values
        }),
        Settle(w),
        Do([&] {
            keep();
            EXPECT_EQ(w.Dock()->Block()[13], 27);
            EXPECT_EQ(w.History().Steps(), 3u) << "the drag is one step";
            Wheel(w, kGreenSpin, 3);  // green 2 -> 5
        }),
        Settle(w),
        Do([&] {
            keep();
            EXPECT_NE(alphas[1], alphas[0]) << "the pick keys something";
            EXPECT_NE(alphas[2], alphas[1]) << "so does red 27";
            EXPECT_TRUE(w.isWindowModified());
        }),
        step(QKeySequence::Undo),
        Settle(w),
        Do([&] { shows(2, "the wheel undone"); }),
        step(QKeySequence::Undo),
        Settle(w),
        Do([&] {
            shows(1, "the drag undone in one step");
        }),
        step(QKeySequence::Undo),
        Settle(w),
        Do([&] {
            shows(0, "the pick undone");
            EXPECT_FALSE(w.History().CanUndo());
            EXPECT_FALSE(w.isWindowModified()) << "back to what was opened";
        }),
        step(QKeySequence::Undo),  // nothing more: nothing changes
        Settle(w),
        Do([&] { shows(0, "at the start"); }),
        step(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)),
        Settle(w),
        Do([&] { shows(1, "redone with Ctrl+Shift+Z"); }),
        step(QKeySequence(Qt::CTRL | Qt::Key_Y)),
        Settle(w),
        Do([&] {
            shows(2, "redone with Ctrl+Y");
            tarnhost::UserSetSpinner(ControlOf(w, kBlueSpin), 9);  // a new change drops what was undone
        }),
        Settle(w),
        Do([&] {
            keep();
            EXPECT_FALSE(w.History().CanRedo());
            // The dock's Cancel goes back to the settings opened with, as one step.
            tarnhost::UserClick(GetDlgItem(w.Dock()->Dialog(), IDCANCEL));
        }),
        Settle(w),
        Do([&] { shows(0, "Cancel"); }),
        step(QKeySequence::Undo),
        Settle(w),
        Do([&] { shows(4, "Cancel undone"); }),
    });
}

TEST_F(Viewer, UndoTakesBackTheEffectsControlsAndItsFrameKeys) {
    for (int f = 1; f <= 3; ++f) Plate("seq." + std::to_string(f) + ".png");
    ViewerWindow w(Plugin(), host, EffectSetup((folder / "seq.#.png").string()));
    ASSERT_TRUE(w.UsesEffect());
    auto red = [&] { return tarnhost::ReadSpinner(ControlOf(w, kRedSpin))->value; };
    auto checked = [&] { return IsDlgButtonChecked(w.Controls()->Dialog(), kIgnoreBox) == BST_CHECKED; };
    WithViewer(w, {
        Do([&] {
            w.activateWindow();
            tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), 10);  // a key at frame 1
        }),
        Settle(w),
        Do([&] { w.SetFrameIndex(2); }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.History().Steps(), 2u) << "a frame change is no change of the settings";
            Drag(w, kRedSpin, 20);  // a key at frame 3: 10 -> 30
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(red(), 30);
            EXPECT_EQ(w.History().Steps(), 3u) << "the drag is one step";
            tarnhost::UserClick(ControlOf(w, kIgnoreBox));
        }),
        Settle(w),
        Do([&] {
            EXPECT_TRUE(checked());
            Type(w, QKeySequence::Undo);
        }),
        Settle(w),
        Do([&] {
            EXPECT_FALSE(checked()) << "the check box undone";
            EXPECT_EQ(red(), 30);
            Type(w, QKeySequence::Undo);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(red(), 10) << "the key at frame 3 undone: frame 1's value holds";
            w.SetFrameIndex(1);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(red(), 10) << "no key at frame 3 any more";
            Type(w, QKeySequence::Redo);
        }),
        Settle(w),
        Do([&] { EXPECT_EQ(red(), 20) << "redone: halfway to frame 3's key again"; }),
    });
}

}  // namespace
