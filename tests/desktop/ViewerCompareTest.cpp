// The comparison views, chosen on the toolbar as a person does: the result over a colour or a
// background plate (what composite writes), each channel alone, the tint over what the matte
// keys and a wipe between any two views; every painted pixel checked against the frame's.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QProcess>
#include <QStatusBar>
#include <set>
#include <QTest>

#include "ViewerFixture.h"
#include "tarnhost/Controls.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;
namespace fs = std::filesystem;

class ViewerCompare : public Viewer {
protected:
    std::string Flat(const std::string& name, QColor c) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(c);
        const std::string path = (folder / name).string();
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
    // Keys the picked pixel (20, 10) and its neighbours to the right (red and blue 30).
    static std::vector<Step> KeySome(ViewerWindow& w) {
        return {Do([&w] {
                    w.Image().SetView(1.0, {0, 0});
                    QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
                }),
                Settle(w), Do([&w] { tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), 30); }), Settle(w),
                Do([&w] { tarnhost::UserSetSpinner(ControlOf(w, kBlueSpin), 30); }), Settle(w)};
    }
    // Checks every frame pixel of the painted view (1:1 at the origin) against `expected`.
    static void Painted(ViewerWindow& w, const std::function<QColor(int x, int y, bool keyed)>& expected) {
        const QImage shot = w.Image().grab().toImage();
        int keyed = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool k = AlphaAt(*w.Shown(), x, y) == 0;
                keyed += k;
                ASSERT_EQ(QColor(shot.pixel(x, y)), expected(x, y, k)) << x << "," << y;
            }
        EXPECT_GT(keyed, 1);
    }
    static void Trigger(ViewerWindow& w, const char* action) {
        auto* a = w.findChild<QAction*>(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
};

QColor Grey(int v) { return QColor(v, v, v); }

TEST_F(ViewerCompare, EachViewPaintsWhatItShows) {
    ViewerWindow w(Plugin(), host, FilterSetup(Plate()));
    const QColor tint = QColor::fromRgb(w.Looks().tint);
    auto mix = [](int c, int t, int k) { return (c * (255 - k) + t * k + 127) / 255; };
    struct Case {
        const char* action;
        std::function<QColor(int, int, bool)> expected;
    };
    const std::vector<Case> cases = {
        {"viewRed", [](int x, int y, bool) { return Grey(PlateColor(x, y).red()); }},
        {"viewGreen", [](int x, int y, bool) { return Grey(PlateColor(x, y).green()); }},
        {"viewBlue", [](int x, int y, bool) { return Grey(PlateColor(x, y).blue()); }},
        {"viewMatte", [](int, int, bool k) { return Grey(k ? 0 : 255); }},
        {"viewTint",
         [&](int x, int y, bool k) {
             const QColor p = PlateColor(x, y);
             const int h = k ? 127 : 0;
             return QColor(mix(p.red(), tint.red(), h), mix(p.green(), tint.green(), h), mix(p.blue(), tint.blue(), h));
         }},
    };
    std::vector<Step> steps = KeySome(w);
    for (const Case& c : cases) {
        steps.push_back(Do([&w, c] { Trigger(w, c.action); }));
        steps.push_back(Settle(w));
        steps.push_back(Do([&w, c] {
            SCOPED_TRACE(c.action);
            EXPECT_TRUE(w.findChild<QAction*>(c.action)->isChecked());
            Painted(w, c.expected);
        }));
    }
    // A wipe between any two: red on the left of the divider, the tint on the right.
    steps.push_back(Do([&] {
        auto* left = w.findChild<QComboBox*>("wipeLeft");
        auto* right = w.findChild<QComboBox*>("wipeRight");
        left->setCurrentIndex(left->findText("Red"));
        emit left->activated(left->currentIndex());
        right->setCurrentIndex(right->findText("Tint"));
        emit right->activated(right->currentIndex());
        w.Image().SetDivider(0.5);  // frame column 20
    }));
    steps.push_back(Settle(w));
    steps.push_back(Do([&] {
        EXPECT_EQ(w.Image().Mode(), ViewMode::Split);
        EXPECT_TRUE(w.findChild<QAction*>("viewWipe")->isChecked());
        const QImage shot = w.Image().grab().toImage();
        for (int y = 0; y < 30; y += 3)
            for (int x : {5, 18, 22, 35}) {
                const QColor p = PlateColor(x, y);
                const bool k = AlphaAt(*w.Shown(), x, y) == 0;
                const int h = k ? 127 : 0;
                const QColor expected = x < 20 ? Grey(p.red())
                                               : QColor(mix(p.red(), tint.red(), h), mix(p.green(), tint.green(), h),
                                                        mix(p.blue(), tint.blue(), h));
                EXPECT_EQ(QColor(shot.pixel(x, y)), expected) << x << "," << y;
            }
        tarnwick_test::SaveArtifact(w, "viewer-wipe");
    }));
    WithViewer(w, steps);
}

TEST_F(ViewerCompare, TheResultOverAColourChosenInItsDialog) {
    ViewerWindow w(Plugin(), host, FilterSetup(Plate()));
    std::vector<Step> steps = KeySome(w);
    steps.push_back(Do([&] {
        auto* box = w.findChild<QComboBox*>("backdrop");
        QTimer::singleShot(0, box, [box] { emit box->activated(1); });
    }));
    steps.push_back([&] {
        auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        if (!d) return false;
        d->setCurrentColor(QColor(0, 255, 0));
        QTimer::singleShot(0, d, &QDialog::accept);
        return true;
    });
    steps.push_back([&] { return !QApplication::activeModalWidget(); });
    steps.push_back(Settle(w));
    steps.push_back(Do([&] {
        EXPECT_EQ(w.findChild<QComboBox*>("backdrop")->currentIndex(), 1);
        Painted(w, [](int x, int y, bool k) { return k ? QColor(0, 255, 0) : PlateColor(x, y); });
    }));
    WithViewer(w, steps);
}

// Over a background sequence each frame shows the plate's frame of its number, and the picture
// is what composite writes with the same settings.
TEST_F(ViewerCompare, TheResultOverABackgroundSequenceIsWhatCompositeWrites) {
    for (int f = 1; f <= 2; ++f) Plate("fg." + std::to_string(f) + ".png");
    const QColor backs[2] = {QColor(10, 20, 30), QColor(200, 100, 50)};
    for (int f = 1; f <= 2; ++f) Flat("bg." + std::to_string(f) + ".png", backs[f - 1]);
    ViewerWindow w(Plugin(), host, FilterSetup((folder / "fg.#.png").string()));
    const std::string settings = (folder / "s.tflt").string();
    std::vector<Step> steps = KeySome(w);
    steps.push_back(Do([&] {
        std::string error;
        ASSERT_TRUE(w.SetBackgroundPlate((folder / "bg.#.png").string(), &error)) << error;
        EXPECT_FALSE(w.SetBackgroundPlate((folder / "none.#.png").string(), &error));
        EXPECT_NE(error.find("none"), std::string::npos) << error;
        ASSERT_TRUE(w.SaveSettings(settings, &error)) << error;
    }));
    for (int f = 0; f < 2; ++f) {
        steps.push_back(Do([&w, f] { w.SetFrameIndex(static_cast<std::size_t>(f)); }));
        steps.push_back(Settle(w));
        steps.push_back(Do([&, f] {
            SCOPED_TRACE(f + 1);
            Painted(w, [&](int x, int y, bool k) { return k ? backs[f] : PlateColor(x, y); });
            const std::string out = (folder / ("comp." + std::to_string(f + 1) + ".png")).string();
            QProcess tool;
            tool.setProcessChannelMode(QProcess::MergedChannels);
            tool.start(TARNWICK_CLI_PATH, {"composite", QString::fromStdString((folder / ("fg." + std::to_string(f + 1) + ".png")).string()),
                                           QString::fromStdString((folder / ("bg." + std::to_string(f + 1) + ".png")).string()), "-o",
                                           QString::fromStdString(out), "--config", QString::fromStdString(settings), "-q"});
            ASSERT_TRUE(tool.waitForFinished(60000));
            ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
            const QImage written(QString::fromStdString(out));
            const QImage shot = w.Image().grab().toImage();
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(qRgb(qRed(written.pixel(x, y)), qGreen(written.pixel(x, y)), qBlue(written.pixel(x, y))),
                              shot.pixel(x, y) | 0xFF000000u)
                        << x << "," << y;
        }));
    }
    WithViewer(w, steps);
}

// A clip as the background plate, through the engine's video frames: each frame over the clip's
// frame of the same number, as tarnwick composite lays a clip under a sequence (and the picture
// is what it writes); a frame past the clip's end says so, over the checkerboard, and playing
// over it shows the clip's frames too.
TEST_F(ViewerCompare, AClipAsTheBackgroundPlateIsMatchedFrameByFrameAsCompositeDoes) {
    for (int f = 0; f <= 2; ++f) Plate("fg." + std::to_string(f) + ".png");
    const QColor backs[2] = {QColor(10, 20, 30), QColor(200, 100, 50)};
    const std::string clip = (folder / "bg.mkv").string();
    {
        // Two lossless frames (FFV1, planar RGB), one colour each.
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                "nullsrc=s=40x30:r=25,format=gbrp,geq=r='if(eq(N,0),10,200)':g='if(eq(N,0),20,100)':"
                                "b='if(eq(N,0),30,50)'",
                                "-frames:v", "2", "-c:v", "ffv1", QString::fromStdString(clip)});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAll().toStdString();
    }
    ViewerWindow w(Plugin(), host, FilterSetup((folder / "fg.#.png").string()));
    const std::string settings = (folder / "s.tflt").string();
    std::vector<Step> steps = KeySome(w);
    steps.push_back(Do([&] {
        std::string error;
        ASSERT_TRUE(w.SetBackgroundPlate(clip, &error)) << error;
        ASSERT_TRUE(w.SaveSettings(settings, &error)) << error;
    }));
    for (int f = 0; f < 2; ++f) {
        steps.push_back(Do([&w, f] { w.SetFrameIndex(static_cast<std::size_t>(f)); }));
        steps.push_back(Settle(w));
        steps.push_back(Do([&, f] {
            SCOPED_TRACE(f);
            EXPECT_EQ(w.Shown()->plateError, "");
            Painted(w, [&](int x, int y, bool k) { return k ? backs[f] : PlateColor(x, y); });
            const std::string out = (folder / ("comp." + std::to_string(f) + ".png")).string();
            QProcess tool;
            tool.setProcessChannelMode(QProcess::MergedChannels);
            tool.start(TARNWICK_CLI_PATH, {"composite", QString::fromStdString((folder / "fg.#.png").string()),
                                           QString::fromStdString(clip), "-o",
                                           QString::fromStdString((folder / "comp.#.png").string()), "--frames",
                                           QString::number(f), "--config", QString::fromStdString(settings), "-q"});
            ASSERT_TRUE(tool.waitForFinished(60000));
            ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
            const QImage written(QString::fromStdString(out));
            ASSERT_FALSE(written.isNull()) << out;
            const QImage shot = w.Image().grab().toImage();
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(qRgb(qRed(written.pixel(x, y)), qGreen(written.pixel(x, y)), qBlue(written.pixel(x, y))),
                              shot.pixel(x, y) | 0xFF000000u)
                        << x << "," << y;
        }));
    }
    // Frame 2 is past the clip's two frames.
    steps.push_back(Do([&w] { w.SetFrameIndex(2); }));
    steps.push_back(Settle(w));
    steps.push_back(Do([&] {
        EXPECT_NE(w.Shown()->plateError.find("frame 2 is past the end"), std::string::npos) << w.Shown()->plateError;
        EXPECT_NE(w.statusBar()->currentMessage().indexOf("past the end"), -1)
            << w.statusBar()->currentMessage().toStdString();
        w.SetFrameIndex(0);
    }));
    steps.push_back(Settle(w));
    // Played, the frames keyed ahead are laid over the clip's frames too.
    std::set<QRgb> seen;
    QObject::connect(&w, &ViewerWindow::frameShown, &w, [&] {
        if (!w.Playback().Playing() || !w.Shown() || w.Shown()->keyed || w.Shown()->resultPicture.isNull()) return;
        // A keyed pixel (20, 10) of the result over the plate, at the view's 1:1 scale.
        seen.insert(w.Shown()->resultPicture.pixel(20, 10) | 0xFF000000u);
    });
    steps.push_back(Do([&] { w.Play(); }));
    steps.push_back([&] { return seen.count(backs[0].rgb()) && seen.count(backs[1].rgb()); });
    steps.push_back(Do([&] { w.StopPlaying(); }));
    steps.push_back(Settle(w));
    WithViewer(w, steps);
}

}  // namespace
