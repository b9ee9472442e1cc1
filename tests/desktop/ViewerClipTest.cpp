// Video clips in the viewer, as a person plays them: at the clip's own rate, looped, stepped
// with the slider's keys both ways (back is a seek of the decoder), each frame keyed exactly as
// tarnwick key writes it, and frames typed as numbers or as the clip's own timecode. The clips
// are made with the ffmpeg command; waits are on the frames shown, never on the clock.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSlider>
#include <QStatusBar>
#include <QTest>

#include "ViewerFixture.h"
#include "tarnhost/Controls.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;

class ViewerClip : public Viewer {
protected:
    static constexpr int kFrames = 6;
    // The right half's red names the frame; the left half is the key colour 0,255,0 exactly.
    static int RedOfFrame(int n) { return 40 + 30 * n; }

    // A lossless clip of 40 x 30 at 25 fps: FFV1 in Matroska, or PNG in QuickTime with a
    // timecode track from 01:00:00:00.
    std::string Clip(const std::string& name) {
        const bool mov = name.size() > 4 && name.compare(name.size() - 4, 4, ".mov") == 0;
        const std::string graph = std::string("nullsrc=s=40x30:r=25,format=") + (mov ? "rgb24" : "gbrp") +
                                  ",geq=r='if(lt(X,W/2),0,40+30*N)':g='if(lt(X,W/2),255,8*Y)':"
                                  "b='if(lt(X,W/2),0,250-3*X)'";
        const std::string path = (folder / name).string();
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", QString::fromStdString(graph), "-frames:v",
                         QString::number(kFrames), "-c:v", mov ? "png" : "ffv1"};
        if (mov) args << "-timecode" << "01:00:00:00";
        args << QString::fromStdString(path);
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start("ffmpeg", args);
        EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAll().toStdString();
        return path;
    }
    // The red of the right half in the frame shown (16-bit, as decoded).
    static int ShownRed(ViewerWindow& w) {
        const Bitmap& b = *w.Shown()->original;
        return tarnhost::Pixels(b)[static_cast<std::size_t>(5) * b.Width() + 30].r >> 8;
    }
    void Record(ViewerWindow& w) {
        QObject::connect(&w, &ViewerWindow::frameShown, &w, [this, &w] {
            if (!w.Playback().Playing() || !w.Shown()) return;
            if (shown.empty() || shown.back() != w.Shown()->frame) shown.push_back(w.Shown()->frame);
        });
    }
    long long After(long long frame) const {
        for (std::size_t i = 0; i + 1 < shown.size(); ++i)
            if (shown[i] == frame) return shown[i + 1];
        return -1;
    }
    std::vector<long long> shown;
};

TEST_F(ViewerClip, PlaysAtItsOwnRateLoopsAndStepsBothWays) {
    ViewerSetup setup = FilterSetup(Clip("clip.mkv"));
    setup.cacheBytes = 2 * 40 * 30 * 8;  // two frames: going back decodes again
    ViewerWindow w(Plugin(), host, std::move(setup));
    Record(w);
    QSlider* slider = nullptr;
    WithViewer(w, {
        Do([&] {
            EXPECT_DOUBLE_EQ(w.Playback().Rate(), 25) << "the clip's rate, --rate unset";
            EXPECT_EQ(w.findChild<QLabel*>("frameRange")->text().trimmed(), "0-5");
            EXPECT_EQ(ShownRed(w), RedOfFrame(0));
            w.activateWindow();
            QTest::keyClick(&w.Image(), Qt::Key_Space);
            EXPECT_TRUE(w.Playback().Playing());
        }),
        [&] { return After(kFrames - 1) != -1; },  // past the last frame
        Do([&] {
            EXPECT_LE(After(kFrames - 1), 1) << "wrapped to the start";
            QTest::keyClick(&w.Image(), Qt::Key_Space);
            EXPECT_FALSE(w.Playback().Playing());
            slider = w.findChild<QSlider*>();
            ASSERT_NE(slider, nullptr);
            slider->setValue(4);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.Shown()->frame, 4);
            EXPECT_EQ(ShownRed(w), RedOfFrame(4));
            slider->setFocus();
            QTest::keyClick(slider, Qt::Key_Right);  // a step on
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.Shown()->frame, 5);
            EXPECT_EQ(ShownRed(w), RedOfFrame(5));
            QTest::keyClick(slider, Qt::Key_Home);  // the decoder is past the end: back to the start
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.Shown()->frame, 0);
            EXPECT_EQ(ShownRed(w), RedOfFrame(0));
            EXPECT_TRUE(w.Fault() == nullptr);
        }),
    });
}

// Frames kept in the cache and frames decoded anew both key as the command line keys the clip.
TEST_F(ViewerClip, ItsFramesAreWhatTarnwickKeyWrites) {
    const std::string clip = Clip("clip.mkv");
    ViewerWindow w(Plugin(), host, FilterSetup(clip));
    const fs::path settings = folder / "clip.tflt";
    const std::vector<int> frames = {3, 1, 4};
    std::map<int, std::vector<std::uint16_t>> viewed;  // r, g, b, a of each pixel on 8 bits
    std::vector<Step> steps = {
        Do([&] {
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));  // the key's half
        }),
        Settle(w),
        Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), 10); }),
        Settle(w),
    };
    for (int f : frames) {
        steps.push_back(Do([&w, f] { w.SetFrameIndex(static_cast<std::size_t>(f)); }));
        steps.push_back(Settle(w));
        steps.push_back(Do([&w, &viewed, f] {
            ASSERT_EQ(w.Shown()->frame, f);
            const Bitmap& b = *w.Shown()->keyed;
            std::vector<std::uint16_t>& v = viewed[f];
            for (int i = 0; i < b.Width() * b.Height(); ++i) {
                const BMM_Color_64& p = tarnhost::Pixels(b)[i];
                for (int c : {p.r, p.g, p.b, p.a}) v.push_back(static_cast<std::uint16_t>((c + 128) / 257));
            }
        }));
    }
    steps.push_back(Do([&] {
        std::string error;
        EXPECT_TRUE(w.SaveSettings(settings.string(), &error)) << error;
    }));
    WithViewer(w, steps);

    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(TARNWICK_CLI_PATH, {"key", QString::fromStdString(clip), "-o", QString::fromStdString((folder / "key.####.png").string()),
                                   "--config", QString::fromStdString(settings.string()), "--frames", "1,3,4", "-q"});
    ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0) << tool.readAll().toStdString();
    for (int f : frames) {
        SCOPED_TRACE(f);
        const QImage written(QString::fromStdString((folder / ("key.000" + std::to_string(f) + ".png")).string()));
        ASSERT_EQ(written.size(), QSize(40, 30));
        std::vector<std::uint16_t> file;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const QRgb p = written.pixel(x, y);
                for (int c : {qRed(p), qGreen(p), qBlue(p), qAlpha(p)}) file.push_back(static_cast<std::uint16_t>(c));
            }
        EXPECT_EQ(viewed[f], file);
        EXPECT_EQ(qRed(written.pixel(30, 5)), RedOfFrame(f)) << "the frame asked for";
        EXPECT_EQ(qAlpha(written.pixel(5, 5)), 0) << "something is keyed";
    }
}

TEST_F(ViewerClip, ATypedFrameOrTimecodeGoesThere) {
    struct Case {
        const char* typed;
        long long frame;  // -1: refused
        const char* says;
    };
    struct ClipCases {
        const char* name;
        std::vector<Case> cases;
    };
    const std::vector<ClipCases> clips = {
        // No timecode of its own: HH:MM:SS:FF at its rate, 25 fps, from 00:00:00:00.
        {"plain.mkv",
         {{"4", 4, ""},
          {"00:00:00:02", 2, ""},
          {"6", -1, "Frame 6 is not in this sequence (0-5)"},
          {"00:00:01:00", -1, "Frame 25 is not in this sequence"},
          {"00:00:00:25", -1, "no frame number or timecode"},
          {"-", -1, "no frame number or timecode"}}},
        // A timecode track from 01:00:00:00: the clip's timecode names its frames.
        {"coded.mov",
         {{"01:00:00:03", 3, ""},
          {"1", 1, ""},
          {"00:00:00:02", -1, "coded.mov"},
          {"01:00:00:09", -1, "coded.mov"}}},
    };
    for (const ClipCases& clip : clips) {
        SCOPED_TRACE(clip.name);
        ViewerWindow w(Plugin(), host, FilterSetup(Clip(clip.name)));
        std::vector<Step> steps;
        for (const Case& c : clip.cases) {
            steps.push_back(Do([&w, c] {
                SCOPED_TRACE(c.typed);
                auto* field = w.findChild<QLineEdit*>("frameField");
                const std::size_t before = w.FrameIndex();
                field->setFocus();
                field->setText(c.typed);
                QTest::keyClick(field, Qt::Key_Return);
                const std::string said = w.statusBar()->currentMessage().toStdString();
                if (c.frame < 0) {
                    EXPECT_EQ(w.FrameIndex(), before);
                    EXPECT_NE(said.find(c.says), std::string::npos) << said;
                } else {
                    EXPECT_EQ(w.FrameIndex(), static_cast<std::size_t>(c.frame));
                    EXPECT_TRUE(field->text().isEmpty());
                }
            }));
            steps.push_back(Settle(w));
            if (c.frame >= 0)
                steps.push_back(Do([&w, c] { EXPECT_EQ(ShownRed(w), RedOfFrame(static_cast<int>(c.frame))) << c.typed; }));
        }
        WithViewer(w, steps);
    }
}

// Save frame on a clip, through its file dialog as a person answers it: the name offered comes
// from the clip's and the frame's number, and the file written is the clip's frame shown, keyed
// as the viewer shows it (tarnwick key on the clip, at that frame).
TEST_F(ViewerClip, SaveFrameWritesTheClipsFrameShown) {
    ViewerWindow w(Plugin(), host, FilterSetup(Clip("clip.mkv")));
    const fs::path out = folder / "saved.png";
    std::vector<bool> outcomes;
    QObject::connect(&w, &ViewerWindow::saveFinished, &w, [&](bool written) { outcomes.push_back(written); });
    std::vector<std::uint16_t> viewed;  // r, g, b, a of each pixel on 8 bits
    WithViewer(w, {
        Do([&] {
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));  // the key's half
        }),
        Settle(w),
        Do([&] { w.SetFrameIndex(3); }),
        Settle(w),
        Do([&] {
            ASSERT_EQ(w.Shown()->frame, 3);
            const Bitmap& b = *w.Shown()->keyed;
            for (int i = 0; i < b.Width() * b.Height(); ++i) {
                const BMM_Color_64& p = tarnhost::Pixels(b)[i];
                for (int c : {p.r, p.g, p.b, p.a}) viewed.push_back(static_cast<std::uint16_t>((c + 128) / 257));
            }
            QTimer::singleShot(0, w.findChild<QAction*>("saveFrame"), &QAction::trigger);
        }),
        [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return false;
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            EXPECT_EQ(name->text().toStdString(), "clip_keyed.0003.png");
            name->setText(QString::fromStdString(out.string()));
            QAbstractButton* save = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save);
            QTimer::singleShot(0, save, [save] { save->click(); });
            return true;
        },
        [&] { return !outcomes.empty() && !QApplication::activeModalWidget(); },
    });
    ASSERT_EQ(outcomes, std::vector<bool>{true});
    const QImage written(QString::fromStdString(out.string()));
    ASSERT_EQ(written.size(), QSize(40, 30));
    std::vector<std::uint16_t> file;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const QRgb p = written.pixel(x, y);
            for (int c : {qRed(p), qGreen(p), qBlue(p), qAlpha(p)}) file.push_back(static_cast<std::uint16_t>(c));
        }
    EXPECT_EQ(file, viewed);
    EXPECT_EQ(qRed(written.pixel(30, 5)), RedOfFrame(3)) << "the frame shown, not the clip's first";
    EXPECT_EQ(qAlpha(written.pixel(5, 5)), 0) << "something is keyed";
}

}  // namespace
