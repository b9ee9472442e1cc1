// The scopes, opened from the View menu: their counts are the frame's (or the region drawn
// with Ctrl-drag), the key's box over them follows each change, and another frame is measured
// anew.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QDockWidget>
#include <QTest>

#include "ViewerFixture.h"
#include "tarnhost/Controls.h"
#include "viewer/RefinePanel.h"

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

// The refinement's bands follow its distance: by the box, the light range and the softness
// beyond it where alpha rises; by the colour difference, only what is surely backing (no
// softness band: there alpha comes from the difference with the backing, not from a range of
// colours). They follow each change, an undo too.
TEST_F(Viewer, TheScopesDrawWhatTheRefinementsDistanceMeans) {
    ViewerWindow w(Plugin(), host, FilterSetup(Plate()));
    const double key[3] = {120 << 8 | 0xFF, 80 << 8 | 0xFF, 190 << 8 | 0xFF};
    const double threshold = 2 << 8 | 0xFF;  // the filter's default, as stored
    auto expectBand = [&](const ScopeBand& b, double reach) {
        EXPECT_EQ(b.lo, 0.3);
        EXPECT_EQ(b.hi, 2.0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(b.key[c], key[c]);
            EXPECT_EQ(b.reach[c], reach);
            const auto r = b.Range(c);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->first, std::max(0, int(std::ceil(0.3 * key[c] - reach))));
            EXPECT_EQ(r->second, std::min(65535, int(std::floor(2.0 * key[c] + reach))));
        }
    };
    WithViewer(w, {
        Do([&] {
            w.findChild<QAction*>("showScopes")->trigger();
            w.Image().SetView(4.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, w.Image().WidgetPointOf({20, 10}).toPoint());
        }),
        Settle(w),
        Do([&] {
            EXPECT_TRUE(w.Scopes().Bands().empty()) << "no refinement: the key's box alone";
            w.RefineDock()->raise();
            QTest::mouseClick(w.Refinement()->Defaults(), Qt::LeftButton);
        }),
        Settle(w),
        Do([&] {
            const auto& bands = w.Scopes().Bands();
            ASSERT_EQ(bands.size(), 1u) << "the colour difference: no softness band";
            EXPECT_TRUE(bands[0].label.startsWith("surely backing")) << bands[0].label.toStdString();
            expectBand(bands[0], threshold - 1);
            tarnwick_test::SaveArtifact(w, "viewer-scopes-difference");
            w.Refinement()->Distance()->setFocus();
            QTest::keyClick(w.Refinement()->Distance(), Qt::Key_Up);  // box
        }),
        Settle(w),
        Do([&] {
            const auto& bands = w.Scopes().Bands();
            ASSERT_EQ(bands.size(), 2u);
            EXPECT_EQ(bands[0].label, "softness");
            expectBand(bands[0], threshold - 2 + 12 * 256);  // --refine's softness 12
            EXPECT_EQ(bands[1].label, "light range");
            expectBand(bands[1], threshold - 1);
            QTest::keySequence(&w.Image(), QKeySequence::Undo);
        }),
        Settle(w),
        Do([&] {
            ASSERT_EQ(w.Scopes().Bands().size(), 1u) << "undone: the colour difference again";
            QTest::mouseClick(w.Refinement()->Off(), Qt::LeftButton);
        }),
        Settle(w),
        Do([&] { EXPECT_TRUE(w.Scopes().Bands().empty()); }),
    });
}

// A band in a plane is the hull of the key's rectangles at either end of the light range: every
// s between sweeps one along the line joining them.
TEST(ScopeBandOutline, IsTheHullOfTheBoxAtEitherEndOfTheLightRange) {
    ScopeBand b;
    b.key = {10000, 20000, 5000};
    b.reach = {1000, 1000, 400};
    b.lo = 1.0, b.hi = 2.0;
    auto sorted = [](std::vector<QPointF> v) {
        std::sort(v.begin(), v.end(), [](QPointF a, QPointF c) { return a.x() < c.x() || (a.x() == c.x() && a.y() < c.y()); });
        return v;
    };
    EXPECT_EQ(sorted(b.Outline(0, 1)), sorted({{9000, 19000}, {11000, 19000}, {21000, 39000}, {21000, 41000},
                                                {19000, 41000}, {9000, 21000}}));
    b.hi = 1.0;
    EXPECT_EQ(sorted(b.Outline(2, 0)), sorted({{4600, 9000}, {5400, 9000}, {5400, 11000}, {4600, 11000}}))
        << "no light range: the box's rectangle";
    b.reach[2] = -1;
    EXPECT_TRUE(b.Outline(2, 0).empty());
    EXPECT_FALSE(b.Range(2));
    EXPECT_EQ(b.Range(0), std::make_pair(9000, 11000));
}

}  // namespace
