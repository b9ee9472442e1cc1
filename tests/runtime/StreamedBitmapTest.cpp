// Streamed bitmaps: rows pass through a band, filled as a pass first reaches them and drained,
// as the pass left them, once it moves past; a pass sees the rows of a whole bitmap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestBitmaps.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_test {
namespace {

constexpr int kWidth = 3;

// Pixel (x, y) as the source has it: its place in its channels.
BMM_Color_64 Source(int x, int y) {
    return {WORD(x), WORD(y), WORD(x + y), WORD(0x1000 + y)};
}

// A stream over `height` rows in bands of `bandRows`, recording what it was asked; the rows it
// was handed back are kept whole, so a test reads them as a frame.
struct Recorder {
    int height;
    int bandRows;
    std::vector<BMM_Color_64> band;
    std::vector<BMM_Color_64> drained;
    std::vector<std::string> calls;
    int failFillAt = -1;   // the fill of the band starting at this row fails
    int failDrainAt = -1;  // and the drain

    Recorder(int h, int rows) : height(h), bandRows(rows), band(std::size_t(rows) * kWidth), drained(std::size_t(h) * kWidth) {}

    std::unique_ptr<Bitmap> Make() {
        tarnhost::RowStream s;
        s.bandRows = bandRows;
        s.fill = [this](int y0, int y1, BMM_Color_64* rows) {
            calls.push_back("fill " + std::to_string(y0) + "-" + std::to_string(y1));
            if (y0 == failFillAt) return false;
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < kWidth; ++x) rows[std::size_t(y - y0) * kWidth + std::size_t(x)] = Source(x, y);
            return true;
        };
        s.drain = [this](int y0, int y1, BMM_Color_64* rows) {
            calls.push_back("drain " + std::to_string(y0) + "-" + std::to_string(y1));
            if (y0 == failDrainAt) return false;
            std::copy(rows, rows + std::size_t(y1 - y0) * kWidth, drained.begin() + std::ptrdiff_t(y0) * kWidth);
            return true;
        };
        return tarnhost::CreateStreamedBitmap(band.data(), kWidth, height, std::move(s));
    }
};

// What the filter does: a probe of the first pixel, then every row read, changed and written.
bool KeyEveryRow(Bitmap& bm) {
    BMM_Color_64 probe;
    if (bm.GetPixel(0, 0, &probe) != 1) return false;
    std::vector<BMM_Color_64> row(kWidth);
    for (int y = 0; y < bm.Height(); ++y) {
        if (bm.GetPixels(0, y, kWidth, row.data()) != 1) return false;
        for (auto& p : row) p.a = WORD(0xF000 + y);
        if (bm.PutPixels(0, y, kWidth, row.data()) != 1) return false;
    }
    return true;
}

TEST(StreamedBitmap, APassSeesEveryRowAndEachBandIsDrainedAsThePassLeftIt) {
    struct Case {
        int height, bandRows;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {10, 4, {"fill 0-4", "drain 0-4", "fill 4-8", "drain 4-8", "fill 8-10", "drain 8-10"}},
        {8, 4, {"fill 0-4", "drain 0-4", "fill 4-8", "drain 4-8"}},
        {3, 8, {"fill 0-3", "drain 0-3"}},
        {1, 1, {"fill 0-1", "drain 0-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " rows in bands of " << c.bandRows);
        Recorder rec(c.height, c.bandRows);
        auto bm = rec.Make();
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(bm->Width(), kWidth);
        EXPECT_EQ(bm->Height(), c.height);
        EXPECT_EQ(tarnhost::Pixels(*bm), nullptr);  // no whole frame to hand out
        ASSERT_TRUE(KeyEveryRow(*bm));
        EXPECT_TRUE(tarnhost::FinishStream(*bm));
        EXPECT_EQ(rec.calls, c.calls);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < kWidth; ++x) {
                BMM_Color_64 want = Source(x, y);
                want.a = WORD(0xF000 + y);
                ASSERT_EQ(rec.drained[std::size_t(y) * kWidth + std::size_t(x)], want) << x << "," << y;
            }
        EXPECT_EQ(tarnhost::Calls(*bm).rowWritesDone, std::uint64_t(c.height));
        // Finishing again drains nothing more.
        EXPECT_TRUE(tarnhost::FinishStream(*bm));
        EXPECT_EQ(rec.calls.size(), c.calls.size());
    }
}

TEST(StreamedBitmap, RowsThePassSkipsAreDrainedAsReadAndFinishingDrainsTheRest) {
    Recorder rec(10, 4);
    auto bm = rec.Make();
    BMM_Color_64 px;
    ASSERT_EQ(bm->GetPixel(2, 5, &px), 1);  // straight to the second band
    EXPECT_EQ(px, Source(2, 5));
    ASSERT_TRUE(tarnhost::FinishStream(*bm));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"fill 0-4", "drain 0-4", "fill 4-8", "drain 4-8", "fill 8-10",
                                                   "drain 8-10"}));
    for (int y = 0; y < 10; ++y) EXPECT_EQ(rec.drained[std::size_t(y) * kWidth + 1], Source(1, y)) << y;
}

TEST(StreamedBitmap, ARowAboveTheBandIsRefusedAndTheStreamGoesOn) {
    Recorder rec(10, 4);
    auto bm = rec.Make();
    std::vector<BMM_Color_64> row(kWidth);
    ASSERT_EQ(bm->GetPixels(0, 6, kWidth, row.data()), 1);
    EXPECT_EQ(bm->GetPixels(0, 3, kWidth, row.data()), 0);
    EXPECT_EQ(bm->PutPixels(0, 0, kWidth, row.data()), 0);
    BMM_Color_64 px;
    EXPECT_EQ(bm->GetPixel(0, 1, &px), 0);
    EXPECT_EQ(bm->GetPixels(0, 7, kWidth, row.data()), 1);
    EXPECT_EQ(row[0], Source(0, 7));
    EXPECT_TRUE(tarnhost::FinishStream(*bm));
}

TEST(StreamedBitmap, AFailedFillOrDrainFailsEveryAccessFromThenOnAndTheFinish) {
    struct Case {
        const char* name;
        int failFill, failDrain;
        int firstRefused;  // the row whose access fails first
    };
    const Case cases[] = {{"fill of the first band", 0, -1, 0},
                          {"fill of a later band", 4, -1, 4},
                          {"drain of a band", -1, 4, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec(10, 4);
        rec.failFillAt = c.failFill;
        rec.failDrainAt = c.failDrain;
        auto bm = rec.Make();
        std::vector<BMM_Color_64> row(kWidth);
        for (int y = 0; y < c.firstRefused; ++y) {
            ASSERT_EQ(bm->GetPixels(0, y, kWidth, row.data()), 1) << y;
            ASSERT_EQ(bm->PutPixels(0, y, kWidth, row.data()), 1) << y;
        }
        EXPECT_EQ(bm->GetPixels(0, c.firstRefused, kWidth, row.data()), 0);
        const std::size_t calls = rec.calls.size();
        EXPECT_EQ(bm->GetPixels(0, c.firstRefused, kWidth, row.data()), 0);
        EXPECT_EQ(bm->PutPixels(0, 9, kWidth, row.data()), 0);
        EXPECT_FALSE(tarnhost::FinishStream(*bm));
        EXPECT_EQ(rec.calls.size(), calls) << "nothing is filled or drained once the stream failed";
    }
}

TEST(StreamedBitmap, FaultsAndWatchersApplyAsToAnyBitmap) {
    Recorder rec(6, 2);
    auto bm = rec.Make();
    std::vector<int> watched;
    tarnhost::WatchWrites(*bm, [&](int, int y, int count, const BMM_Color_64* px) {
        watched.push_back(y);
        EXPECT_EQ(count, kWidth);
        EXPECT_EQ(px[0].a, WORD(0xF000 + y));
    });
    tarnhost::BitmapFaults faults;
    faults.rowWritesFailFrom = 4;
    tarnhost::SetFaults(*bm, faults);
    EXPECT_FALSE(KeyEveryRow(*bm));
    EXPECT_EQ(watched, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(tarnhost::Calls(*bm).rowWritesDone, 4u);
}

TEST(StreamedBitmap, IsRefusedWithoutABandOrAWayToFillOrDrainIt) {
    std::vector<BMM_Color_64> band(4 * kWidth);
    auto with = [&](int rows, bool fill, bool drain, BMM_Color_64* at, int w, int h) {
        tarnhost::RowStream s;
        s.bandRows = rows;
        if (fill) s.fill = [](int, int, BMM_Color_64*) { return true; };
        if (drain) s.drain = [](int, int, BMM_Color_64*) { return true; };
        return tarnhost::CreateStreamedBitmap(at, w, h, std::move(s));
    };
    EXPECT_NE(with(4, true, true, band.data(), kWidth, 9), nullptr);
    EXPECT_EQ(with(0, true, true, band.data(), kWidth, 9), nullptr);
    EXPECT_EQ(with(4, false, true, band.data(), kWidth, 9), nullptr);
    EXPECT_EQ(with(4, true, false, band.data(), kWidth, 9), nullptr);
    EXPECT_EQ(with(4, true, true, nullptr, kWidth, 9), nullptr);
    EXPECT_EQ(with(4, true, true, band.data(), 65536, 9), nullptr);
    // A bitmap that does not stream has nothing to finish.
    auto plain = tarnhost::CreateBitmap(2, 2);
    EXPECT_TRUE(tarnhost::FinishStream(*plain));
}

}  // namespace
}  // namespace tarnwick_test
