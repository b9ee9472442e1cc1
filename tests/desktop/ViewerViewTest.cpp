// The view as the window changes around it and the keys a person zooms with: a fitted view
// stays fitted and centred through resizes, a zoomed one keeps its centre; F, 1, + and - work
// wherever the focus is except in text fields, which type them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "ViewerFixture.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;

// The image point at the view's centre.
QPointF Centre(ImageView& v) { return v.Origin() + QPointF(v.width() / 2.0, v.height() / 2.0) / v.Zoom(); }

TEST_F(Viewer, ResizingRefitsAFittedViewAndKeepsTheCentreOfAZoomedOne) {
    ViewerWindow w(Plugin(), host, FilterSetup(Plate()));
    QSize before;
    QPointF centre;
    WithViewer(w, {
        Do([&] {
            EXPECT_TRUE(w.Image().Fitted());
            before = w.Image().size();
            w.resize(w.width() + 300, w.height() - 200);
        }),
        [&] { return w.Image().size() != before; },
        Settle(w),
        Do([&] {
            ImageView& v = w.Image();
            SCOPED_TRACE("fitted");
            EXPECT_TRUE(v.Fitted());
            EXPECT_DOUBLE_EQ(v.Zoom(), std::min(v.width() / 40.0, v.height() / 30.0)) << "refitted";
            EXPECT_NEAR(Centre(v).x(), 20, 1e-9) << "and centred";
            EXPECT_NEAR(Centre(v).y(), 15, 1e-9);
            v.SetView(3.0, {5.5, 2.25});
            centre = Centre(v);
            before = v.size();
            w.resize(w.width() - 250, w.height() + 120);
        }),
        [&] { return w.Image().size() != before; },
        Settle(w),
        Do([&] {
            ImageView& v = w.Image();
            SCOPED_TRACE("zoomed");
            EXPECT_FALSE(v.Fitted());
            EXPECT_DOUBLE_EQ(v.Zoom(), 3.0);
            EXPECT_NEAR(Centre(v).x(), centre.x(), 1e-9) << "the same point at the centre";
            EXPECT_NEAR(Centre(v).y(), centre.y(), 1e-9);
            EXPECT_EQ(w.Shown()->area, v.Area()) << "keyed for the new size";
        }),
    });
}

TEST_F(Viewer, TheViewKeysWorkWhereverTheFocusIsButTextFieldsTypeThem) {
    ViewerWindow w(Plugin(), host, FilterSetup(Plate()));
    struct Case {
        const char* what;
        Qt::Key key;
        double zoomFrom, zoomTo;  // 0: fitted
    };
    const std::vector<Case> cases = {
        {"1: one to one", Qt::Key_1, 3.0, 1.0},
        {"+: zoom in", Qt::Key_Plus, 2.0, 2.5},
        {"=: zoom in, unshifted", Qt::Key_Equal, 2.0, 2.5},
        {"-: zoom out", Qt::Key_Minus, 2.0, 1.6},
        {"F: fit", Qt::Key_F, 3.0, 0},
    };
    std::vector<Step> steps;
    steps.push_back(Do([&] { w.activateWindow(); }));
    steps.push_back([&] { return w.isActiveWindow(); });
    for (const Case& c : cases)
        for (const char* focus : {"picture", "pick box", "dock", "text field"}) {
            steps.push_back(Do([&w, c, focus] {
                SCOPED_TRACE(std::string(c.what) + ", focus in the " + focus);
                w.Image().SetView(c.zoomFrom, {1, 1});
                QWidget* target = &w.Image();
                if (std::string(focus) == "pick box") target = w.findChild<QComboBox*>();
                if (std::string(focus) == "dock") target = w.Controls()->WidgetFor(kSwatch);
                auto* edit = qobject_cast<QLineEdit*>(w.Controls()->WidgetFor(1026));  // red threshold
                if (std::string(focus) == "text field") target = edit;
                ASSERT_NE(target, nullptr);
                target->setFocus();
                const QString text = edit->text();
                QTest::keyClick(target, c.key);
                if (target == edit) {
                    EXPECT_DOUBLE_EQ(w.Image().Zoom(), c.zoomFrom) << "the field keeps its key";
                    EXPECT_NE(edit->text(), text) << "and types it";
                    edit->setText(text);
                } else if (c.zoomTo == 0) {
                    EXPECT_TRUE(w.Image().Fitted());
                } else {
                    EXPECT_DOUBLE_EQ(w.Image().Zoom(), c.zoomTo);
                }
            }));
            steps.push_back(Settle(w));
        }
    WithViewer(w, steps);
}

}  // namespace
