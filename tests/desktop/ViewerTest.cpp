// The live viewer: the key picked where the image is clicked at any zoom, changes in the docked
// dialog keying the frame again, animated effect values shown at each frame, and the settings
// it saves giving the command-line tool the very same output.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "ViewerFixture.h"
#include "dialogs/EffectPages.h"
#include "tarnhost/Controls.h"
#include "tarnhost/TarnwickClasses.h"
#include "viewer/FilterDock.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;
namespace fs = std::filesystem;

TEST_F(Viewer, AClickPicksThePixelUnderItAtAnyZoomAndPan) {
    struct Case {
        const char* what;
        double zoom;
        QPointF origin;  // image point at the view's top left
        QPoint click;    // widget point
        QPoint pixel;    // the image pixel there: origin + click / zoom, rounded down
        int size;        // pick size
    };
    const std::vector<Case> cases = {
        {"reduced", 0.37, {-10, -5}, {15, 8}, {30, 16}, 1},
        {"one to one", 1.0, {0, 0}, {5, 9}, {5, 9}, 1},
        {"magnified and panned", 7.0, {20.3, 11.6}, {50, 20}, {27, 14}, 1},
        {"magnified, the last pixel", 13.5, {35.2, 25.1}, {60, 60}, {39, 29}, 1},
        {"a 3 x 3 average", 4.0, {2, 2}, {33, 33}, {10, 10}, 3},
        {"a 5 x 5 average clipped by the corner", 3.0, {0, 0}, {1, 4}, {0, 1}, 5},
    };
    ViewerWindow w(Plugin(), host, FilterSetup(Plate()));
    std::vector<Step> steps;
    for (const Case& c : cases) {
        // Expected: each channel's mean over the square on the 16-bit scale, its high byte.
        int sum[3] = {0, 0, 0}, n = 0;
        const int h = (c.size - 1) / 2;
        for (int y = c.pixel.y() - h; y < c.pixel.y() - h + c.size; ++y)
            for (int x = c.pixel.x() - h; x < c.pixel.x() - h + c.size; ++x) {
                if (x < 0 || y < 0 || x >= 40 || y >= 30) continue;
                const QColor p = PlateColor(x, y);
                sum[0] += p.red() * 257, sum[1] += p.green() * 257, sum[2] += p.blue() * 257, ++n;
            }
        const COLORREF expected =
            RGB(((sum[0] + n / 2) / n) >> 8, ((sum[1] + n / 2) / n) >> 8, ((sum[2] + n / 2) / n) >> 8);
        steps.push_back(Do([&w, c, expected] {
            SCOPED_TRACE(c.what);
            w.SetPickSize(c.size);
            w.Image().SetView(c.zoom, c.origin);
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, c.click);
            EXPECT_EQ(tarnhost::SwatchColor(ControlOf(w, kSwatch)), expected);
        }));
        steps.push_back(Settle(w));
        steps.push_back(Do([&w, c, expected] {
            SCOPED_TRACE(c.what);
            // OK stored it: the block the filter holds has the key's bytes as high bytes.
            const auto b = w.Dock()->Block();
            EXPECT_EQ(RGB(b[5], b[7], b[9]), expected);
            EXPECT_EQ(b[4] & b[6] & b[8], 0xFF);
        }));
    }
    steps.push_back(Do([&w] {
        const auto before = tarnhost::SwatchColor(ControlOf(w, kSwatch));
        w.Image().SetView(1.0, {-50, -50});
        QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(tarnhost::SwatchColor(ControlOf(w, kSwatch)), before) << "outside the image nothing is picked";
    }));
    WithViewer(w, steps);
}

TEST_F(Viewer, DraggingAThresholdKeysTheFrameAgainAndTheLatestChangeWins) {
    ViewerWindow w(Plugin(), host, FilterSetup(Plate()));
    WithViewer(w, {
        Do([&] {
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));  // key (120, 80, 190)
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(AlphaAt(*w.Shown(), 20, 10), 0) << "the picked pixel is keyed";
            EXPECT_EQ(AlphaAt(*w.Shown(), 21, 10), 0xFFFF) << "its neighbour, 6 away in red, is not at threshold 2";
            // A burst of changes, as a drag makes them: the last one is what shows.
            for (int v = 3; v <= 30; ++v) tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), v);
        }),
        Do([&] { w.Controls()->Act(*w.Controls()->Control(kBlueSpin), [](HWND s) { return tarnhost::UserSetSpinner(s, 30); }); }),
        Do([&] { w.Controls()->Act(*w.Controls()->Control(kGreenSpin), [](HWND s) { return tarnhost::UserSetSpinner(s, 6); }); }),
        Settle(w),
        Do([&] {
            const KeyResult& r = *w.Shown();
            // Each difference on the 16-bit scale against the stored key (v << 8) | 0xFF and
            // threshold (t << 8) | 0xFF: red 30 and blue 30 give 7935, green 6 gives 1791.
            EXPECT_EQ(AlphaAt(r, 21, 10), 0) << "red 1407 and blue 836 away";
            EXPECT_EQ(AlphaAt(r, 25, 10), 0) << "red 7575 and blue 3920 away";
            EXPECT_EQ(AlphaAt(r, 26, 10), 0xFFFF) << "red 9117 away";
            EXPECT_EQ(AlphaAt(r, 20, 11), 0xFFFF) << "green 1881 away";
            EXPECT_EQ(w.Dock()->Block()[13], 30) << "the dialog's OK stored the last value";
            tarnwick_test::SaveArtifact(w, "viewer-filter");
        }),
    });
}

// What the view paints is the frame pixel under each screen pixel: the original's colour and the
// keyed matte, whether the picture came from the pixels in view keyed first (a frame much larger
// than the view) or from the whole frame composed again after a pan or zoom.
TEST_F(Viewer, TheViewPaintsTheFramePixelUnderEachScreenPixel) {
    QImage big(900, 700, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x) big.setPixelColor(x, y, QColor(x % 251, y % 241, (x + y) % 7 ? 40 : 200));
    const std::string plate = (folder / "big.png").string();
    ASSERT_TRUE(big.save(QString::fromStdString(plate)));
    ViewerWindow w(Plugin(), host, FilterSetup(plate));
    w.resize(700, 420);  // a view far smaller than the frame
    struct Case {
        const char* what;
        double zoom;
        QPointF origin;
    };
    const std::vector<Case> cases = {
        {"reduced, the whole frame in view", 0.3, {-20, -10}},
        {"one to one, panned", 1.0, {300.5, 200.25}},
        {"magnified at the far corner", 6.5, {860.3, 670.7}},
        {"reduced again", 0.45, {10, 5}},
    };
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.what);
        const KeyResult& r = *w.Shown();
        for (ViewMode mode : {ViewMode::Original, ViewMode::Matte}) {
            w.Image().SetMode(mode);
            const QImage shot = w.Image().grab().toImage();
            int inFrame = 0, keyed = 0;
            for (int py = 0; py < shot.height(); py += 7)
                for (int px = 0; px < shot.width(); px += 5) {
                    const QPoint q = w.Image().ImagePixelAt(QPointF(px + 0.5, py + 0.5));
                    QColor expected(48, 48, 48);  // outside the frame
                    if (q.x() >= 0 && q.y() >= 0 && q.x() < big.width() && q.y() < big.height()) {
                        ++inFrame;
                        if (mode == ViewMode::Original) {
                            expected = big.pixelColor(q);  // opaque: the checkerboard does not show
                        } else {
                            const int a = (AlphaAt(r, q.x(), q.y()) + 128) / 257;
                            keyed += a == 0;
                            expected = QColor(a, a, a);
                        }
                    }
                    ASSERT_EQ(shot.pixelColor(px, py).rgb(), expected.rgb())
                        << (mode == ViewMode::Original ? "original" : "matte") << " at " << px << "," << py
                        << ", frame pixel " << q.x() << "," << q.y();
                }
            EXPECT_GT(inFrame, 0);
            if (mode == ViewMode::Matte && c.zoom < 1) {
                EXPECT_GT(keyed, 0) << "the key shows in the matte";
            }
        }
        w.Image().SetMode(ViewMode::Result);
    };
    std::vector<Step> steps;
    steps.push_back(Do([&] {
        w.Image().SetView(1.0, {0, 0});
        QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));  // key (3, 3, 200)
    }));
    steps.push_back(Settle(w));
    steps.push_back(Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), 40); }));
    steps.push_back(Settle(w));
    steps.push_back(Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kGreenSpin), 60); }));
    for (const Case& c : cases) {
        // First with a change keyed for that view (the pixels in view first), then the view
        // moved away and back (the whole frame composed again).
        steps.push_back(Do([&w, c] { w.Image().SetView(c.zoom, c.origin); }));
        steps.push_back(Settle(w));
        steps.push_back(Do([&w] {  // a change keyed for this view: blue 2 and 3 key alike here
            tarnhost::UserSetSpinner(ControlOf(w, kBlueSpin), 5 - tarnhost::ReadSpinner(ControlOf(w, kBlueSpin))->value);
        }));
        steps.push_back(Settle(w));
        steps.push_back(Do([&, c] { check(c); }));
        steps.push_back(Do([&w, c] { w.Image().SetView(c.zoom * 2, c.origin + QPointF(7, 3)); }));
        steps.push_back(Settle(w));
        steps.push_back(Do([&w, c] { w.Image().SetView(c.zoom, c.origin); }));
        steps.push_back(Settle(w));
        steps.push_back(Do([&, c] { check(c); }));
    }
    WithViewer(w, steps);
}

// The docked dialog stores a change by pressing OK and opening again; what the person does on
// the widgets in between (the dialog ended, then gone) reaches the dialog opened next, in order.
TEST_F(Viewer, ChangesMadeWhileTheDockedDialogReopensAllArrive) {
    ViewerWindow w(Plugin(), host, FilterSetup(Plate()));
    auto wheel = [&](int id, int notches) {
        QWidget* spinner = w.Controls()->WidgetFor(id);
        const QPointF at = QRectF(spinner->rect()).center();
        QWheelEvent event(at, spinner->mapToGlobal(at), {}, {0, 120 * notches}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(spinner, &event);
    };
    auto drag = [&](int id, int pixels) {  // up by `pixels`: the value the drag started at, plus that
        QWidget* spinner = w.Controls()->WidgetFor(id);
        const QPoint start = spinner->rect().center();
        QTest::mousePress(spinner, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= pixels; ++step) QTest::mouseMove(spinner, start - QPoint(0, step));
        QTest::mouseRelease(spinner, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, pixels));
    };
    int endedSeen = 0, goneSeen = 0;
    WithViewer(w, {
        Do([&] {
            w.Image().SetView(1.0, {0, 0});
            // The dialog has ended (its OK read the controls) but still exists.
            QObject::connect(w.Controls(), &DialogView::ended, &w, [&] {
                if (endedSeen++ != 0) return;
                drag(kRedSpin, 20);    // red 2 -> 22, overlapped below
                wheel(kGreenSpin, 3);  // green 2 -> 5
            });
            // The dialog is gone and the next one not yet open.
            QObject::connect(w.Dock(), &FilterDock::blockChanged, &w, [&] {
                if (goneSeen++ != 0) return;
                drag(kRedSpin, 9);  // red: the latest change wins, 2 -> 11
                wheel(kBlueSpin, 4);  // blue after the change that started it all: 7 -> 11
                QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));  // key (120, 80, 190)
            });
            tarnhost::UserSetSpinner(ControlOf(w, kBlueSpin), 7);
        }),
        Settle(w),
        Do([&] {
            ASSERT_GE(goneSeen, 1) << "the gap was reached";
            ASSERT_GE(endedSeen, 1);
            const auto b = w.Dock()->Block();
            EXPECT_EQ(b[13], 11) << "red: the later of two drags";
            EXPECT_EQ(b[17], 5) << "green: the wheel while the dialog had ended";
            EXPECT_EQ(b[21], 11) << "blue: the change that opened the gap, then the wheel in it";
            EXPECT_EQ(RGB(b[5], b[7], b[9]), RGB(120, 80, 190)) << "the key picked in the gap";
            for (auto [id, value] : {std::pair{kRedSpin, 11}, {kGreenSpin, 5}, {kBlueSpin, 11}})
                EXPECT_EQ(tarnhost::ReadSpinner(ControlOf(w, id))->value, value) << "the dialog shows " << id;
            const KeyResult& r = *w.Shown();
            EXPECT_EQ(AlphaAt(r, 21, 10), 0) << "keyed with the key and thresholds of the gap";
            EXPECT_EQ(AlphaAt(r, 20, 11), 0xFFFF) << "green 1881 away, above threshold 5";
        }),
    });
}

TEST_F(Viewer, SavedSettingsGiveTheCommandLineTheSameOutput) {
    for (bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect" : "filter");
        const std::string plate = Plate();
        ViewerWindow w(Plugin(), host, effect ? EffectSetup(plate) : FilterSetup(plate));
        const std::string settings = (folder / (effect ? "saved.tscene" : "saved.tflt")).string();
        const std::string out = (folder / (effect ? "effect.png" : "filter.png")).string();
        std::vector<int> viewerAlpha;
        WithViewer(w, {
            Do([&] {
                w.Image().SetView(2.0, {0, 0});
                QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(25, 15));  // pixel 12,7
            }),
            Settle(w),
            Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), 20); }),
            Settle(w),
            Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kGreenSpin), 40); }),
            Settle(w),
            Do([&] {
                if (effect) tarnhost::UserClick(ControlOf(w, 1006));  // invert
            }),
            Settle(w),
            Do([&] {
                std::string error;
                ASSERT_TRUE(w.SaveSettings(settings, &error)) << error;
                for (int y = 0; y < 30; ++y)
                    for (int x = 0; x < 40; ++x) viewerAlpha.push_back(AlphaAt(*w.Shown(), x, y));
            }),
        });
        ASSERT_EQ(viewerAlpha.size(), 40u * 30u);
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(TARNWICK_CLI_PATH, w.KeyCommandFor(plate, out, settings, 0) << "-q");
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
        QImage written(QString::fromStdString(out));
        ASSERT_EQ(written.size(), QSize(40, 30));
        int keyed = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const int expected = (viewerAlpha[y * 40 + x] + 128) / 257;
                ASSERT_EQ(qAlpha(written.pixel(x, y)), expected) << x << "," << y;
                keyed += effect ? expected == 255 : expected == 0;
            }
        EXPECT_GT(keyed, 1) << "the settings key something";
        EXPECT_LT(keyed, 40 * 30);
    }
}

TEST_F(Viewer, TheEffectPageShowsAnimatedValuesAtEachFrameOfASequence) {
    for (int f = 1; f <= 3; ++f) Plate("seq." + std::to_string(f) + ".png");
    ViewerWindow w(Plugin(), host, EffectSetup((folder / "seq.#.png").string()));
    ASSERT_TRUE(w.UsesEffect());
    WithViewer(w, {
        Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), 10); }),  // a key at frame 1
        Do([&] { w.SetFrameIndex(2); }),
        Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), 30); }),  // a key at frame 3
        Do([&] { w.SetFrameIndex(1); }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.Shown()->frame, 2);
            auto red = tarnhost::ReadSpinner(ControlOf(w, kRedSpin));
            ASSERT_TRUE(red);
            EXPECT_EQ(red->value, 20) << "halfway between the keys at frames 1 and 3";
            EXPECT_EQ(qobject_cast<QLineEdit*>(w.Controls()->WidgetFor(1026))->text(), "20");
            EXPECT_FALSE(w.Controls()->WidgetFor(1049)->isEnabled()) << "Alpha greyed while ignore-background is off";
            tarnhost::UserClick(ControlOf(w, kIgnoreBox));
            EXPECT_TRUE(w.Controls()->WidgetFor(1049)->isEnabled());
            tarnwick_test::SaveArtifact(w, "viewer-effect");
        }),
    });
}

}  // namespace
