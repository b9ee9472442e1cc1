// The scopes, opened from the View menu: their counts are the frame's (or the region drawn
// with Ctrl-drag), the key's box over them follows each change, and another frame is measured
// anew.
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QTest>

#include "ViewerFixture.h"
#include "tarnhost/Controls.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;

// What the scopes must count over `region` of the plate of PlateColor.
void ExpectCounts(const ScopeData& d, QRect region) {
    EXPECT_EQ(d.region, region);
    EXPECT_EQ(d.pixels, static_cast<std::uint64_t>(region.width()) * region.height());
    std::array<std::array<std::uint32_t, 256>, 3> histogram{};
    std::vector<std::uint32_t> redGreen(ScopeData::kPlaneBins * ScopeData::kPlaneBins, 0);
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = PlateColor(x, y);
            ++histogram[0][c.red()], ++histogram[1][c.green()], ++histogram[2][c.blue()];  // v * 257 >> 8 is v
            ++redGreen[(c.green() * 257 >> 9) * ScopeData::kPlaneBins + (c.red() * 257 >> 9)];
        }
    EXPECT_EQ(d.histogram, histogram);
    EXPECT_EQ(d.planes[0], redGreen);
}

TEST_F(Viewer, TheScopesMeasureTheFrameOrARegionAndDrawTheKeysBox) {
    for (int f = 1; f <= 2; ++f) Plate("seq." + std::to_string(f) + ".png");
    {
        QImage flat(40, 30, QImage::Format_RGB32);
        flat.fill(QColor(0, 128, 255));
        ASSERT_TRUE(flat.save(QString::fromStdString((folder / "seq.2.png").string())));
    }
    ViewerWindow w(Plugin(), host, FilterSetup((folder / "seq.#.png").string()));
    const QRect frame(0, 0, 40, 30);
    WithViewer(w, {
        Do([&] {
            EXPECT_EQ(w.Scopes().Data(), nullptr) << "nothing measured while hidden";
            w.findChild<QAction*>("showScopes")->trigger();
        }),
        [&] { return w.Scopes().Data() != nullptr && w.Settled(); },
        Do([&] {
            EXPECT_TRUE(w.ScopesDock()->isVisible());
            ExpectCounts(*w.Scopes().Data(), frame);
            w.Image().SetView(4.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, w.Image().WidgetPointOf({20, 10}).toPoint());
        }),
        Settle(w),
        Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), 30); }),
        Settle(w),
        Do([&] {
            ASSERT_TRUE(w.Scopes().Box());
            // Key (120, 80, 190) stored as (v << 8) | 0xFF, red threshold 30 as 7935.
            const auto red = BoxRange(*w.Scopes().Box(), 0);
            ASSERT_TRUE(red);
            EXPECT_EQ(red->first, (120 << 8 | 0xFF) - 7935 + 1);
            EXPECT_EQ(red->second, (120 << 8 | 0xFF) + 7935 - 1);
            // Ctrl-drag a region: the scopes count it alone.
            ImageView& v = w.Image();
            const QPoint a = v.WidgetPointOf({5, 3}).toPoint(), b = v.WidgetPointOf({9, 6}).toPoint();
            QTest::mousePress(&v, Qt::LeftButton, Qt::ControlModifier, a);
            QTest::mouseMove(&v, b);
            QTest::mouseRelease(&v, Qt::LeftButton, Qt::ControlModifier, b);
        }),
        Settle(w),
        Do([&] {
            ExpectCounts(*w.Scopes().Data(), QRect(5, 3, 5, 4));
            EXPECT_EQ(w.Image().Region(), QRect(5, 3, 5, 4)) << "outlined on the picture";
            tarnwick_test::SaveArtifact(w, "viewer-scopes");
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::ControlModifier, QPoint(2, 2));  // back to the frame
        }),
        Settle(w),
        Do([&] {
            ExpectCounts(*w.Scopes().Data(), frame);
            w.SetFrameIndex(1);
        }),
        Settle(w),
        Do([&] {
            const ScopeData& d = *w.Scopes().Data();
            EXPECT_EQ(d.histogram[1][128], 40u * 30u) << "the second frame's green";
            EXPECT_EQ(d.histogram[2][255], 40u * 30u);
        }),
    });
}

}  // namespace
