// The viewer's display menu: the views of the colour config (the built-in sRGB display here),
// the pictures shown through the view chosen, and the key still picked from the frame's own
// values, the space the viewer keys in.
#include <cmath>

#include <QMenu>
#include <QToolButton>

#include "ImageIO.h"
#include "ViewerFixture.h"
#include "tarnhost/Controls.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;

// A linear OpenEXR plate of one colour, 40 x 30.
std::string LinearPlate(const fs::path& folder) {
    const std::string path = (folder / "linear.exr").string();
    imageio::WriteSpec spec;
    spec.format = "openexr";
    spec.width = 40;
    spec.height = 30;
    spec.type = imageio::SampleType::Float;
    spec.channelNames = {"R", "G", "B"};
    std::vector<float> px;
    for (int i = 0; i < 40 * 30; ++i) px.insert(px.end(), {0.2f, 0.05f, 0.6f});
    std::string error;
    auto out = imageio::CreateImage(imageio::Target(path), spec, &error);
    EXPECT_TRUE(out) << error;
    const imageio::RowLayout layout{imageio::SampleType::Float, {0, 1, 2}, 12, 12 * 40};
    EXPECT_TRUE(out && out->WriteRows(0, 30, px.data(), layout) && out->Finish());
    return path;
}

int Encoded(int byte) {
    const double v = byte / 255.0;
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return int(std::lround(e * 255.0));
}

TEST_F(Viewer, TheDisplayMenuShowsTheConfigsViewsAndPicksStayInTheKeyedSpace) {
    ViewerWindow w(Plugin(), host, FilterSetup(LinearPlate(folder)));
    QRgb stored = 0;
    QMenu* menu = nullptr;
    auto centre = [&w] {
        // The original: the result is keyed away once the plate's own colour is picked.
        const QImage& p = w.Shown()->originalPicture;
        return p.pixel(p.width() / 2, p.height() / 2);
    };
    auto choose = [&menu](const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a->trigger(), true;
        ADD_FAILURE() << "no " << text.toStdString() << " in the display menu";
        return false;
    };
    auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    WithViewer(w, {Do([&] {
                       stored = centre();
                       auto* button = w.findChild<QToolButton*>("displayMenu");
                       ASSERT_TRUE(button && button->menu());
                       menu = button->menu();
                       emit menu->aboutToShow();
                       QStringList texts;
                       for (QAction* a : menu->actions()) texts << a->text();
                       EXPECT_EQ(texts, (QStringList{"As stored", "sRGB / Standard", "sRGB / Raw"}));
                       choose("sRGB / Standard");
                   }),
                   Settle(w), Do([&] {
                       const QRgb shown = centre();
                       EXPECT_TRUE(near(qRed(shown), Encoded(qRed(stored))) && near(qGreen(shown), Encoded(qGreen(stored))) &&
                                   near(qBlue(shown), Encoded(qBlue(stored))))
                           << std::hex << shown << " from " << stored;
                       const QImage& result = w.Shown()->resultPicture;
                       EXPECT_EQ(result.pixel(result.width() / 2, result.height() / 2), shown) << "nothing keyed yet";
                       // The key comes from the frame's own (linear) values, not the picture's.
                       QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, w.Image().rect().center());
                       EXPECT_EQ(tarnhost::SwatchColor(ControlOf(w, kSwatch)), RGB(13107 >> 8, 3277 >> 8, 39321 >> 8));
                       choose("sRGB / Raw");
                   }),
                   Settle(w), Do([&] {
                       EXPECT_EQ(centre(), stored);
                       choose("sRGB / Standard");
                   }),
                   Settle(w), Do([&] {
                       EXPECT_NE(centre(), stored);
                       choose("As stored");
                   }),
                   Settle(w), Do([&] { EXPECT_EQ(centre(), stored); })});
}

}  // namespace
