// Frames the viewer cannot read: the picture says so, with the frame's number, and nothing of
// the frame shown before stays on screen; the frames around it show as ever.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "ViewerFixture.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;

// Whether the window's picture shows any pixel of the plate (whose blue is 133 or more; the
// view's grey and the fault's text have less).
bool ShowsThePlate(ViewerWindow& w) {
    const QImage shot = w.Image().grab().toImage();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y).blue() > 120) return true;
    return false;
}

void Damage(const std::string& path) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("\x89PNG\r\n\x1a\n this is no picture");
}

TEST_F(Viewer, AnUnreadableFrameOfASequenceShowsWhyAndNoStaleFrame) {
    for (int f = 1; f <= 5; ++f) Plate("seq." + std::to_string(f) + ".png");
    Damage((folder / "seq.4.png").string());
    ViewerWindow w(Plugin(), host, FilterSetup((folder / "seq.#.png").string()));
    WithViewer(w, {
        Do([&] {
            EXPECT_TRUE(ShowsThePlate(w));
            // Stepping fast from frame 1 to the damaged frame.
            for (std::size_t i = 1; i <= 3; ++i) w.SetFrameIndex(i);
        }),
        Settle(w),
        Do([&] {
            ASSERT_NE(w.Fault(), nullptr);
            EXPECT_EQ(w.Fault()->frame, 4);
            EXPECT_EQ(w.Shown(), nullptr) << "no frame is held as shown";
            EXPECT_TRUE(w.Image().Fault().contains("Frame 4")) << w.Image().Fault().toStdString();
            EXPECT_TRUE(w.Image().Fault().contains("seq.4.png")) << "the file is named";
            EXPECT_FALSE(ShowsThePlate(w)) << "nothing of frame 3 (or 1) under frame 4";
            tarnwick_test::SaveArtifact(w, "viewer-fault");
            // A pick on the blank view picks nothing, and a zoom asks for nothing.
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, w.Image().rect().center());
            w.Image().ZoomAbout(QPointF(10, 10), 2.0);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.History().Steps(), 1u) << "nothing was picked";
            w.SetFrameIndex(4);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.Fault(), nullptr);
            ASSERT_NE(w.Shown(), nullptr);
            EXPECT_EQ(w.Shown()->frame, 5);
            EXPECT_TRUE(w.Image().Fault().isEmpty());
            EXPECT_TRUE(ShowsThePlate(w));
        }),
    });
}

TEST_F(Viewer, ASingleUnreadableImageSaysSoInsteadOfKeyingForever) {
    const std::string plate = Plate();
    Damage(plate);
    ViewerWindow w(Plugin(), host, FilterSetup(plate));
    WithViewer(w, {
        Do([&] {
            ASSERT_NE(w.Fault(), nullptr);
            EXPECT_FALSE(w.Fault()->error.empty());
            EXPECT_TRUE(w.Image().Fault().contains("plate.png")) << w.Image().Fault().toStdString();
            EXPECT_TRUE(w.Image().Fault().startsWith("The image cannot be shown")) << w.Image().Fault().toStdString();
        }),
    });
}

// A still whose name holds the characters of a frame pattern is that still, as on the command line.
TEST_F(Viewer, AStillNamedLikeAPatternIsThatStill) {
    for (const std::string name : {"logo@2x.png", "shot #1.png"}) {
        SCOPED_TRACE(name);
        const std::string plate = Plate(name);
        ViewerWindow w(Plugin(), host, FilterSetup(plate));
        WithViewer(w, {
            Do([&] {
                EXPECT_EQ(w.Fault(), nullptr) << w.Image().Fault().toStdString();
                ASSERT_NE(w.Shown(), nullptr);
                EXPECT_TRUE(ShowsThePlate(w));
            }),
        });
    }
}

}  // namespace
