// Playback of a sequence from the transport bar, as a person plays it: Space plays and stops,
// loop wraps, ping-pong turns back at the end, once stops at the last frame; a typed frame or
// timecode goes there; frames keyed after their time are shown in order and counted late; the
// decoded frames stay within the cache's bound. Waits are on the frames shown, never on the clock.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <set>

#include "viewer/RefinePanel.h"
#include "viewer/ScopeData.h"

#include "ViewerFixture.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;

class ViewerPlayback : public Viewer {
protected:
    static constexpr int kFrames = 5;
    ViewerSetup Sequence(std::size_t cacheBytes = 0) {
        for (int f = 1; f <= kFrames; ++f) Plate("seq." + std::to_string(f) + ".png");
        ViewerSetup s = FilterSetup((folder / "seq.#.png").string());
        s.rate = 10;  // a frame time of 100 ms: far longer than a frame of 40 x 30 takes
        s.cacheBytes = cacheBytes;
        return s;
    }
    // Records the frame number of each frame shown while playing (a frame once, however often
    // it is painted).
    void Record(ViewerWindow& w) {
        QObject::connect(&w, &ViewerWindow::frameShown, &w, [this, &w] {
            if (!w.Playback().Playing() || !w.Shown()) return;
            if (shown.empty() || shown.back() != w.Shown()->frame) shown.push_back(w.Shown()->frame);
        });
    }
    static void Choose(ViewerWindow& w, const char* mode) {
        auto* box = w.findChild<QComboBox*>("playMode");
        box->setCurrentIndex(box->findText(mode));
    }
    // The frame shown right after the first time `frame` was.
    long long After(long long frame) const {
        for (std::size_t i = 0; i + 1 < shown.size(); ++i)
            if (shown[i] == frame) return shown[i + 1];
        return -1;
    }
    std::vector<long long> shown;
};

TEST_F(ViewerPlayback, LoopWrapsAndSpaceStopsIt) {
    ViewerWindow w(Plugin(), host, Sequence());
    Record(w);
    WithViewer(w, {
        Do([&] {
            EXPECT_EQ(w.findChild<QLabel*>("frameRange")->text().trimmed(), "1-5") << "the range beside the slider";
            w.activateWindow();
            Choose(w, "Loop");
            QTest::keyClick(&w.Image(), Qt::Key_Space);
            EXPECT_TRUE(w.Playback().Playing());
        }),
        [&] { return After(kFrames) != -1; },  // past the last frame
        Do([&] {
            EXPECT_LE(After(kFrames), 2) << "wrapped to the start";
            QTest::keyClick(&w.Image(), Qt::Key_Space);
            EXPECT_FALSE(w.Playback().Playing());
            EXPECT_FALSE(w.findChild<QAction*>("play")->isChecked());
            EXPECT_NE(w.findChild<QLabel*>("playStats")->text().indexOf("dropped"), -1);
        }),
        Settle(w),  // stopped: the whole frame keyed again
        Do([&] {
            EXPECT_EQ(w.Shown()->frame, w.FrameIndex() + 1);
            EXPECT_EQ(w.Cache().Frames(), static_cast<std::size_t>(kFrames)) << "every frame decoded once and kept";
            EXPECT_LE(w.Cache().Bytes(), w.Cache().Bound());
            EXPECT_EQ(w.Cache().Evictions(), 0u);
        }),
    });
}

TEST_F(ViewerPlayback, PingPongTurnsBackAndOnceStopsAtTheEnd) {
    ViewerWindow w(Plugin(), host, Sequence());
    Record(w);
    WithViewer(w, {
        Do([&] {
            Choose(w, "Ping-pong");
            w.findChild<QAction*>("play")->trigger();
        }),
        [&] { return After(kFrames) != -1; },
        Do([&] {
            EXPECT_GE(After(kFrames), kFrames - 2) << "back the way it came";
            w.StopPlaying();
            shown.clear();
            Choose(w, "Once");
            w.SetFrameIndex(2);
        }),
        Settle(w),
        Do([&] { w.findChild<QAction*>("play")->trigger(); }),
        [&] { return !w.Playback().Playing(); },
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.FrameIndex(), static_cast<std::size_t>(kFrames - 1)) << "stopped on the last frame";
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.front(), 4) << "from the frame shown, 3, on";
            EXPECT_EQ(w.Playback().PaintedFrames() + w.Playback().Dropped(), 3u) << "frames 3, 4 and 5 due";
            EXPECT_EQ(shown.back(), kFrames);
        }),
    });
}

TEST_F(ViewerPlayback, ATypedFrameOrTimecodeGoesThere) {
    ViewerWindow w(Plugin(), host, Sequence());
    struct Case {
        const char* typed;
        long long frame;  // -1: refused
        const char* says;
    };
    const std::vector<Case> cases = {
        {"4", 4, ""},
        {"00:00:00:02", 2, ""},  // frame 2 at 10 fps
        {"9", -1, "Frame 9 is not in this sequence (1-5)"},
        {"00:00:01:00", -1, "Frame 10 is not in this sequence"},
        {"00:00:00:12", -1, "no frame number or timecode"},  // 12 frames at 10 fps
        {"four", -1, "no frame number or timecode"},
    };
    std::vector<Step> steps;
    for (const Case& c : cases) {
        steps.push_back(Do([&w, c] {
            SCOPED_TRACE(c.typed);
            auto* field = w.findChild<QLineEdit*>("frameField");
            const std::size_t before = w.FrameIndex();
            field->setFocus();
            field->setText(c.typed);
            QTest::keyClick(field, Qt::Key_Return);
            if (c.frame < 0) {
                EXPECT_EQ(w.FrameIndex(), before);
                EXPECT_NE(w.statusBar()->currentMessage().indexOf(c.says), -1) << w.statusBar()->currentMessage().toStdString();
            } else {
                EXPECT_EQ(w.FrameIndex(), static_cast<std::size_t>(c.frame - 1));
                EXPECT_TRUE(field->text().isEmpty());
            }
        }));
        steps.push_back(Settle(w));
    }
    steps.push_back(Do([&] { EXPECT_EQ(w.Shown()->frame, 2); }));
    WithViewer(w, steps);
}

// The scopes follow the frames while playing (measured by playback's workers a few frames a
// second), not only once playing stops.
TEST_F(ViewerPlayback, TheScopesFollowTheFramesWhilePlaying) {
    // Each frame one colour, its red naming it.
    auto red = [](int f) { return 20 + 40 * f; };
    for (int f = 1; f <= kFrames; ++f) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(red(f), 100, 200));
        ASSERT_TRUE(image.save(QString::fromStdString((folder / ("solid." + std::to_string(f) + ".png")).string())));
    }
    ViewerSetup setup = FilterSetup((folder / "solid.#.png").string());
    setup.rate = 10;
    ViewerWindow w(Plugin(), host, std::move(setup));
    std::set<int> peaks;  // the red histogram's fullest bin, each time the scopes changed while playing
    const ScopeData* last = nullptr;
    QObject::connect(&w, &ViewerWindow::frameShown, &w, [&] {
        const ScopeData* d = w.Scopes().Data();
        if (!w.Playback().Playing() || !d || d == last) return;
        last = d;
        const auto& h = d->histogram[0];
        peaks.insert(static_cast<int>(std::max_element(h.begin(), h.end()) - h.begin()));
    });
    WithViewer(w, {
        Do([&] {
            w.findChild<QAction*>("showScopes")->trigger();
            EXPECT_TRUE(w.ScopesDock()->isVisible());
        }),
        Settle(w),
        Do([&] { w.Play(); }),
        [&] { return peaks.size() >= 2; },
        Do([&] {
            w.StopPlaying();
            for (int peak : peaks)
                EXPECT_TRUE(peak == red(1) || peak == red(2) || peak == red(3) || peak == red(4) || peak == red(5)) << peak;
        }),
        Settle(w),
    });
}

// While playing, playback's run makes only the pictures the view shows; another view chosen
// while playing gets its pictures from the frames that follow.
TEST_F(ViewerPlayback, AViewChosenWhilePlayingShowsItsPictures) {
    ViewerWindow w(Plugin(), host, Sequence());
    int resultFrames = 0, matteFrames = 0;
    bool wrong = false;
    QObject::connect(&w, &ViewerWindow::frameShown, &w, [&] {
        if (!w.Playback().Playing() || !w.Shown() || w.Shown()->keyed) return;  // keyed ahead only
        const bool matte = w.Image().Mode() == ViewMode::Matte;
        const KeyResult& r = *w.Shown();
        if (!(matte ? r.mattePicture : r.resultPicture).isNull()) ++(matte ? matteFrames : resultFrames);
        wrong = wrong || !(matte ? r.resultPicture : r.mattePicture).isNull() || !r.originalPicture.isNull();
    });
    WithViewer(w, {
        Do([&] { w.Play(); }),
        [&] { return resultFrames >= 3; },
        Do([&] { w.findChild<QAction*>("viewMatte")->trigger(); }),
        [&] { return matteFrames >= 3; },
        Do([&] {
            EXPECT_FALSE(wrong) << "a picture the view does not show was made while playing";
            w.StopPlaying();
        }),
        Settle(w),
        Do([&] {
            EXPECT_FALSE(w.Shown()->resultPicture.isNull()) << "stopped: every picture again";
            EXPECT_FALSE(w.Shown()->originalPicture.isNull());
        }),
    });
}

// A bound of two frames keeps two, whatever playback reads.
TEST_F(ViewerPlayback, TheCacheKeepsWithinItsBound) {
    constexpr std::size_t kFrameBytes = 40 * 30 * 8;
    ViewerWindow w(Plugin(), host, Sequence(2 * kFrameBytes));
    Record(w);
    WithViewer(w, {
        Do([&] { w.Play(); }),
        [&] { return After(kFrames) != -1; },
        Do([&] {
            w.StopPlaying();
            EXPECT_EQ(w.Cache().Bound(), 2 * kFrameBytes);
            EXPECT_LE(w.Cache().Frames(), 2u);
            EXPECT_LE(w.Cache().Bytes(), 2 * kFrameBytes);
            EXPECT_GT(w.Cache().Evictions(), 0u);
        }),
        Settle(w),
    });
}

// Frames keyed after their time are shown, each unless a newer one is on screen already, and
// counted: at a rate no keying keeps up with (a frame time of 10 us), every frame shown is late,
// and every frame time up to the last shown is either a frame shown or one dropped.
TEST_F(ViewerPlayback, LateFramesAreShownInOrderAndCountedAsLate) {
    ViewerSetup setup = Sequence();
    setup.rate = 100000;
    ViewerWindow w(Plugin(), host, std::move(setup));
    std::vector<std::int64_t> steps;  // the step of each frame shown while playing
    QObject::connect(&w, &ViewerWindow::frameShown, &w, [&] {
        if (w.Playback().Playing() && (steps.empty() || steps.back() != w.Playback().LastShown()))
            steps.push_back(w.Playback().LastShown());
    });
    WithViewer(w, {
        Do([&] { w.Play(); }),
        [&] { return w.Playback().Late() >= 3; },
        Do([&] {
            w.StopPlaying();
            const Player& p = w.Playback();
            EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << "never an older frame after a newer one";
            EXPECT_EQ(std::adjacent_find(steps.begin(), steps.end()), steps.end());
            EXPECT_LE(p.Late(), p.PaintedFrames());
            EXPECT_EQ(p.PaintedFrames() + p.Dropped(), static_cast<std::uint64_t>(p.LastShown() + 1))
                << "each frame time shown or dropped, once";
            EXPECT_NE(w.findChild<QLabel*>("playStats")->text().indexOf(QString(" %1 late").arg(p.Late())), -1)
                << w.findChild<QLabel*>("playStats")->text().toStdString();
        }),
        Settle(w),
    });
}

// While playing, each frame is keyed by the same pass and refinement as the frame stopped: the
// filter's or the render effect's pass on its own instance, then a garbage matte (a stage with a
// mask, sampled at the view's pixels). Every matte painted while playing is the stopped frame's
// (the frames are the same picture).
TEST_F(ViewerPlayback, PlayingKeysEachFrameAsTheStoppedFrameIsKeyed) {
    for (bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect" : "filter");
        ViewerSetup setup = Sequence();
        if (effect) {
            setup = EffectSetup((folder / "seq.#.png").string());
            setup.rate = 10;
        }
        ViewerWindow w(Plugin(), host, std::move(setup));
        QImage stopped;
        int same = 0, differing = 0;
        QObject::connect(&w, &ViewerWindow::frameShown, &w, [&] {
            if (!w.Playback().Playing() || !w.Shown() || w.Shown()->keyed || w.Shown()->mattePicture.isNull()) return;
            const QImage& m = w.Shown()->mattePicture;
            bool equal = m.size() == stopped.size();
            for (int y = 0; equal && y < m.height(); ++y)
                for (int x = 0; equal && x < m.width(); ++x) equal = m.pixel(x, y) == stopped.pixel(x, y);
            ++(equal ? same : differing);
        });
        WithViewer(w, {
            Do([&] {
                w.Image().SetView(1.0, {0, 0});
                w.findChild<QAction*>("viewMatte")->trigger();
                w.Refinement()->SetMaskRect(0, QRect(6, 4, 20, 15));
            }),
            Settle(w),
            Do([&] {
                stopped = w.Shown()->mattePicture;
                ASSERT_FALSE(stopped.isNull());
                ASSERT_GE(stopped.width(), 40);
                EXPECT_EQ(qGray(stopped.pixel(2, 2)), 0) << "outside the garbage matte";
                EXPECT_NE(qGray(stopped.pixel(10, 8)), 0) << "inside it, the plate is kept somewhere";
                w.Play();
            }),
            [&] { return same + differing >= 3; },
            Do([&] {
                w.StopPlaying();
                EXPECT_EQ(differing, 0) << same << " frames as stopped";
            }),
            Settle(w),
        });
    }
}

// The frame panned out of view while playing: playing goes on showing nothing of it, with no
// fault said in the picture (nothing is wrong with the frames).
TEST_F(ViewerPlayback, AFramePannedOutOfViewWhilePlayingIsNoFault) {
    ViewerWindow w(Plugin(), host, Sequence());
    int away = 0;  // frames shown while playing with nothing of them in view
    QObject::connect(&w, &ViewerWindow::frameShown, &w, [&] {
        if (w.Playback().Playing() && w.Shown() && !w.Shown()->keyed && w.Shown()->target.isEmpty()) ++away;
    });
    WithViewer(w, {
        Do([&] { w.Play(); }),
        Do([&] { w.Image().SetView(1.0, {-5000, -5000}); }),
        [&] { return away >= 2 || w.Fault() != nullptr; },
        Do([&] {
            EXPECT_TRUE(w.Fault() == nullptr) << w.Fault()->error;
            w.StopPlaying();
        }),
        Settle(w),
    });
}

}  // namespace
