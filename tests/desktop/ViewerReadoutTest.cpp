// The pixel readout and the key's widening, as a person uses them: the cursor over a pixel
// shows its colour as the file stores it, how far it is from the key on each channel and the
// alpha the matte gives, and stays current after a pick, a zoom or another frame; Shift-click
// and Shift-drag widen the thresholds just enough to take the sampled colours in, in one step
// that Undo takes back, and say so where no threshold can.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <QApplication>
#include <QTest>

#include "ViewerFixture.h"
#include "tarnhost/Controls.h"
#include "viewer/FilterDock.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;
namespace fs = std::filesystem;

// The smallest dialog threshold whose stored 16-bit threshold takes a distance in: the filter's
// OK stores (v << 8) | 0xFF, the effect uses v << 8; a pixel is in when its distance is below.
std::optional<int> Needs(bool effect, int distance) {
    for (int v = 0; v <= 255; ++v)
        if ((effect ? v << 8 : (v << 8) | 0xFF) > distance) return v;
    return std::nullopt;
}

void Hover(ViewerWindow& w, QPoint pixel) {
    // From a point beside it: QTest sends no move to the point the cursor is at already.
    const QPoint at = w.Image().WidgetPointOf(pixel).toPoint();
    QTest::mouseMove(&w.Image(), at + QPoint(1, 0));
    QTest::mouseMove(&w.Image(), at);
}

void ShiftDrag(ViewerWindow& w, QPoint from, QPoint to) {
    ImageView& v = w.Image();
    const QPoint a = v.WidgetPointOf(from).toPoint(), b = v.WidgetPointOf(to).toPoint();
    QTest::mousePress(&v, Qt::LeftButton, Qt::ShiftModifier, a);
    QTest::mouseMove(&v, (a + b) / 2);
    QTest::mouseMove(&v, b);
    QTest::mouseRelease(&v, Qt::LeftButton, Qt::ShiftModifier, b);
}

class ViewerReadout : public Viewer {
protected:
    // A 40 x 30 float plate, (x / 16, y / 8 - 1, 2.5) at each pixel: values the 16-bit frame
    // clamps, which the readout shows as stored.
    std::string FloatPlate() {
        const std::string path = (folder / "plate.exr").string();
        OIIO::ImageSpec spec(40, 30, 3, OIIO::TypeDesc::FLOAT);
        std::vector<float> v;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) v.insert(v.end(), {x / 16.0f, y / 8.0f - 1, 2.5f});
        auto out = OIIO::ImageOutput::create(path);
        EXPECT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
        EXPECT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, v.data()));
        out->close();
        return path;
    }
    // A 40 x 30 16-bit plate whose samples use their low bytes: (1000x + 7, 2000y + 3, 65535 - 999x).
    std::string DeepPlate() {
        QImage image(40, 30, QImage::Format_RGBX64);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                auto* p = reinterpret_cast<QRgba64*>(image.scanLine(y)) + x;
                *p = QRgba64::fromRgba64(1000 * x + 7, 2000 * y + 3, 65535 - 999 * x, 65535);
            }
        const std::string path = (folder / "deep.png").string();
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
};

TEST_F(ViewerReadout, TheReadoutShowsThePixelAsStored) {
    struct Case {
        const char* what;
        int plate;  // 0: 8-bit, 1: 16-bit, 2: float
        QPoint pixel;
        std::string shows;
    };
    const std::vector<Case> cases = {
        {"8-bit", 0, {7, 3}, "8-bit 42 24 229"},
        {"16-bit", 1, {7, 3}, "16-bit 7007 6003 58542"},
        {"float, beyond 0..1", 2, {36, 2}, "float 2.25 -0.75 2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string plate = c.plate == 0 ? Plate() : c.plate == 1 ? DeepPlate() : FloatPlate();
        ViewerWindow w(Plugin(), host, FilterSetup(plate));
        WithViewer(w, {
            Do([&] {
                w.Image().SetView(4.0, {0, 0});
                Hover(w, c.pixel);
            }),
            Settle(w),
            Do([&] {
                const std::string text = w.Readout().toStdString();
                EXPECT_NE(text.find(std::to_string(c.pixel.x()) + "," + std::to_string(c.pixel.y())), std::string::npos)
                    << "[" << text << "]";
                EXPECT_NE(text.find(c.shows), std::string::npos) << text;
                EXPECT_NE(text.find("zoom 400%"), std::string::npos) << text;
            }),
        });
    }
}

// Over every pixel of the plate the readout's alpha is the plug-in's, and a pixel the readout
// finds inside the box on every channel is the one the plug-in keys; each channel it misses on
// names the smallest threshold that takes it in.
TEST_F(ViewerReadout, TheDistanceFromTheKeyAgreesWithTheMatteOnEveryPixel) {
    for (bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect" : "filter");
        ViewerWindow w(Plugin(), host, effect ? EffectSetup(Plate()) : FilterSetup(Plate()));
        int keyed = 0;
        WithViewer(w, {
            Do([&] {
                w.Image().SetView(8.0, {0, 0});
                QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, w.Image().WidgetPointOf({5, 5}).toPoint());
            }),
            Settle(w),
            Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), 60); }),
            Settle(w),
            Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kGreenSpin), 20); }),
            Settle(w),
            Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kBlueSpin), 12); }),
            Settle(w),
            Do([&] {
                w.Image().SetView(8.0, {0, 0});
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 16; ++x) {
                        Hover(w, {x, y});
                        const std::string text = w.Readout().toStdString();
                        const int alpha = AlphaAt(*w.Shown(), x, y);
                        ASSERT_NE(text.find("alpha " + std::to_string(alpha) + " "), std::string::npos)
                            << x << "," << y << ": " << text;
                        const bool in = text.find(" out") == std::string::npos;
                        ASSERT_EQ(in, alpha == 0) << x << "," << y << ": " << text;
                        keyed += in;
                        // Blue: the plate's blue against the picked key's, 16-bit.
                        const int key = (250 - 15) << 8 | (effect ? 0 : 0xFF);
                        const int d = std::abs(PlateColor(x, y).blue() * 257 - key);
                        if (const auto v = Needs(effect, d); v && *v > 12) {
                            EXPECT_NE(text.find("B " + QString::number(d / 256.0, 'f', 2).toStdString() + " out (needs " +
                                                std::to_string(*v) + ")"),
                                      std::string::npos)
                                << x << "," << y << ": " << text;
                        }
                    }
            }),
        });
        EXPECT_GT(keyed, 1);
        EXPECT_LT(keyed, 16 * 12);
    }
}

TEST_F(ViewerReadout, TheReadoutStaysCurrentAfterAPickAZoomAndAFrameChange) {
    for (int f = 1; f <= 2; ++f) Plate("seq." + std::to_string(f) + ".png");
    {  // frame 2 brighter in green
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 30));
        ASSERT_TRUE(image.save(QString::fromStdString((folder / "seq.2.png").string())));
    }
    ViewerWindow w(Plugin(), host, FilterSetup((folder / "seq.#.png").string()));
    WithViewer(w, {
        Do([&] {
            w.Image().SetView(4.0, {0, 0});
            Hover(w, {3, 2});
        }),
        Settle(w),
        Do([&] {
            EXPECT_TRUE(w.Readout().contains("alpha 65535")) << w.Readout().toStdString();
            // The click, without a move: the pixel is keyed now.
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, w.Image().WidgetPointOf({3, 2}).toPoint());
        }),
        Settle(w),
        Do([&] {
            EXPECT_TRUE(w.Readout().contains("key 18 16 241")) << w.Readout().toStdString();
            EXPECT_TRUE(w.Readout().contains("alpha 0")) << w.Readout().toStdString();
            w.Image().ZoomAbout(QPointF(0, 0), 2.0);  // the cursor now over pixel 1,1
        }),
        Settle(w),
        Do([&] {
            EXPECT_TRUE(w.Readout().contains("zoom 800%")) << w.Readout().toStdString();
            EXPECT_TRUE(w.Readout().contains("1,1  8-bit 6 8 247")) << "the pixel now under the cursor: " << w.Readout().toStdString();
            w.SetFrameIndex(1);
        }),
        Settle(w),
        Do([&] { EXPECT_TRUE(w.Readout().contains("8-bit 10 200 30")) << w.Readout().toStdString(); }),
    });
}

TEST_F(ViewerReadout, ShiftDragWidensTheThresholdsJustEnoughInOneStep) {
    for (bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect" : "filter");
        ViewerWindow w(Plugin(), host, effect ? EffectSetup(Plate()) : FilterSetup(Plate()));
        std::array<double, 3> before{};
        const QRect box(10, 5, 4, 3);  // pixels 10..13, 5..7
        auto thresholds = [&] {
            return std::array<double, 3>{tarnhost::ReadSpinner(ControlOf(w, kRedSpin))->value,
                                         tarnhost::ReadSpinner(ControlOf(w, kGreenSpin))->value,
                                         tarnhost::ReadSpinner(ControlOf(w, kBlueSpin))->value};
        };
        QString said;
        QObject::connect(&w, &ViewerWindow::widenDone, &w, [&](const QString& m) { said = m; });
        WithViewer(w, {
            Do([&] {
                w.Image().SetView(8.0, {0, 0});
                QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, w.Image().WidgetPointOf({11, 6}).toPoint());
            }),
            Settle(w),
            Do([&] {
                before = thresholds();
                ShiftDrag(w, box.topLeft(), box.bottomRight());
            }),
            Settle(w),
            Do([&] {
                EXPECT_TRUE(said.startsWith("Widened the key")) << said.toStdString();
                // The smallest thresholds that take every pixel of the box in.
                const QColor key = PlateColor(11, 6);
                const int keys[3] = {key.red(), key.green(), key.blue()};
                const auto now = thresholds();
                for (int c = 0; c < 3; ++c) {
                    int needed = 0;
                    for (int y = box.top(); y <= box.bottom(); ++y)
                        for (int x = box.left(); x <= box.right(); ++x) {
                            const QColor p = PlateColor(x, y);
                            const int v[3] = {p.red(), p.green(), p.blue()};
                            const int k = keys[c] << 8 | (effect ? 0 : 0xFF);
                            needed = std::max(needed, *Needs(effect, std::abs(v[c] * 257 - k)));
                        }
                    EXPECT_EQ(now[c], std::max<double>(needed, before[c])) << "channel " << c;
                }
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x) EXPECT_EQ(AlphaAt(*w.Shown(), x, y), 0) << x << "," << y;
                EXPECT_NE(AlphaAt(*w.Shown(), 20, 20), 0) << "not everything";
                QTest::keySequence(&w.Image(), QKeySequence::Undo);
            }),
            Settle(w),
            Do([&] { EXPECT_EQ(thresholds(), before) << "one Undo takes the widening back"; }),
        });
    }
}

TEST_F(ViewerReadout, AColourNoThresholdCanTakeInIsSaid) {
    ViewerWindow w(Plugin(), host, FilterSetup(Plate()));
    QString said;
    QObject::connect(&w, &ViewerWindow::widenDone, &w, [&](const QString& m) { said = m; });
    WithViewer(w, {
        // The dialog's key red 255 stored by its OK as 0xFFFF, which a red of 0 is 65535 from.
        Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kGreenSpin), 3); }),
        Settle(w),
        Do([&] {
            w.Image().SetView(8.0, {0, 0});
            ShiftDrag(w, {0, 0}, {0, 0});  // (0, 0, 250)
        }),
        Settle(w),
        Do([&] {
            EXPECT_TRUE(said.contains("no threshold can take in red (65535")) << said.toStdString();
            EXPECT_EQ(tarnhost::ReadSpinner(ControlOf(w, kRedSpin))->value, 2) << "red left alone";
            EXPECT_EQ(tarnhost::ReadSpinner(ControlOf(w, kGreenSpin))->value, 3) << "green 255 away: 3 takes it";
            EXPECT_EQ(tarnhost::ReadSpinner(ControlOf(w, kBlueSpin))->value, *Needs(false, 250 * 257 - 0xFF));
        }),
    });
}

}  // namespace
