// Runtime bitmaps: sizes, storage, bounds-checked row and pixel access, fault injection.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <thread>
#include <vector>

#include "TestBitmaps.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_test {
namespace {

using tarnhost::CreateBitmap;

// Exercises the runtime's bitmaps through their virtual pixel calls and through the tarnhost
// helpers that create them, inject faults, watch writes and count calls. Accesses return 1 on
// success and 0 on failure, and a failed one must leave both the caller's buffer and the bitmap
// unchanged. Buffers are prefilled with this sentinel so that a stray write shows. The span tests
// share one table of good and bad spans, run against a small bitmap whose pixels encode their own
// position.
constexpr BMM_Color_64 kSentinel{0xDEAD, 0xBEEF, 0xCAFE, 0xF00D};

TEST(BitmapTest, SidesFromZeroTo65535HaveZeroedStorage) {
    // A side of zero is legal and still counts as having storage, with a non-null pixel pointer.
    // The longest side is paired with 1 to keep the allocation small.
    const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {0, 7}, {7, 0}, {65535, 1}, {1, 65535}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        auto b = CreateBitmap(w, h);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(tarnhost::HasStorage(*b));
        EXPECT_NE(tarnhost::Pixels(*b), nullptr);
        EXPECT_EQ(b->Width(), w);
        EXPECT_EQ(b->Height(), h);
        for (const auto& p : PixelsOf(*b)) ASSERT_EQ(p, (BMM_Color_64{0, 0, 0, 0}));
    }
}

TEST(BitmapTest, SidesOutsideTheRangeAreRefused) {
    // One step past each end of the range, then extremes whose product would not fit an int.
    const std::pair<int, int> sizes[] = {
        {-1, 1}, {1, -1}, {65536, 1}, {1, 65536}, {INT_MAX, INT_MAX}, {INT_MIN, 0}};
    for (auto [w, h] : sizes) EXPECT_EQ(CreateBitmap(w, h), nullptr) << w << "x" << h;
}

TEST(BitmapTest, WithoutStorageIsEmptyAndFailsEveryAccess) {
    auto b = tarnhost::CreateBitmapWithoutStorage();
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(tarnhost::HasStorage(*b));
    EXPECT_EQ(tarnhost::Pixels(*b), nullptr);
    EXPECT_EQ(b->Width(), 0);
    EXPECT_EQ(b->Height(), 0);
    BMM_Color_64 p = kSentinel;
    // Even an empty span fails here, while a bitmap with storage accepts a count of zero.
    EXPECT_EQ(b->GetPixels(0, 0, 0, &p), 0);
    EXPECT_EQ(b->GetPixels(0, 0, 1, &p), 0);
    EXPECT_EQ(b->PutPixels(0, 0, 1, &p), 0);
    EXPECT_EQ(b->GetPixel(0, 0, &p), 0);
    EXPECT_EQ(p, kSentinel);
}

// A bitmap over the caller's pixels reads and writes them in place and leaves them to the
// caller when it goes (a free of them would be reported under AddressSanitizer).
TEST(BitmapTest, OverTheCallersPixelsUsesThemWithoutCopyingOrFreeing) {
    std::vector<BMM_Color_64> pixels(4 * 2, BMM_Color_64{1, 2, 3, 4});
    {
        auto b = tarnhost::CreateBitmapOver(pixels.data(), 4, 2);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(tarnhost::Pixels(*b), pixels.data());
        EXPECT_EQ(b->Width(), 4);
        EXPECT_EQ(b->Height(), 2);
        BMM_Color_64 row[2] = {kSentinel, kSentinel};
        // Columns 2 and 3 of row 1 in a bitmap 4 wide: 1 * 4 + 2 = 6, so elements 6 and 7 of the
        // vector change and element 5 keeps its value.
        ASSERT_EQ(b->PutPixels(2, 1, 2, row), 1);
        BMM_Color_64 p{};
        ASSERT_EQ(b->GetPixel(0, 1, &p), 1);
        EXPECT_EQ(p, (BMM_Color_64{1, 2, 3, 4}));
        EXPECT_EQ(b->PutPixels(3, 1, 2, row), 0);  // past the row's end
    }
    // Read after the bitmap is gone, so the writes went to the caller's memory and outlived it.
    EXPECT_EQ(pixels[6], kSentinel);
    EXPECT_EQ(pixels[7], kSentinel);
    EXPECT_EQ(pixels[5], (BMM_Color_64{1, 2, 3, 4}));
    EXPECT_EQ(tarnhost::CreateBitmapOver(nullptr, 1, 1), nullptr);
    EXPECT_EQ(tarnhost::CreateBitmapOver(pixels.data(), 65536, 1), nullptr);
    EXPECT_EQ(tarnhost::CreateBitmapOver(pixels.data(), 1, -1), nullptr);
}

// Pixels handed over with a release are given back exactly once, when the bitmap goes, so a
// pool can take them back; a bitmap that could not be made never calls it.
TEST(BitmapTest, OverPixelsWithAReleaseGivesThemBackOnceWhenDestroyed) {
    std::vector<BMM_Color_64> pixels(3 * 2, BMM_Color_64{1, 2, 3, 4});
    int released = 0;
    BMM_Color_64* given = nullptr;
    // Only records the call; the vector still owns the memory, so nothing is freed here.
    auto release = [&](BMM_Color_64* p) { ++released, given = p; };
    auto b = tarnhost::CreateBitmapOver(pixels.data(), 3, 2, release);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(tarnhost::Pixels(*b), pixels.data());
    BMM_Color_64 row[3] = {kSentinel, kSentinel, kSentinel};
    ASSERT_EQ(b->PutPixels(0, 1, 3, row), 1);
    EXPECT_EQ(released, 0);
    b.reset();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(given, pixels.data());
    // Row 1 of a bitmap 3 wide starts at element 3.
    EXPECT_EQ(pixels[3], kSentinel);
    EXPECT_EQ(tarnhost::CreateBitmapOver(nullptr, 1, 1, release), nullptr);
    EXPECT_EQ(tarnhost::CreateBitmapOver(pixels.data(), 70000, 1, release), nullptr);
    // Still one: the two refused creations left the pixels with the caller without calling
    // release.
    EXPECT_EQ(released, 1);
}

// A watcher hears of every span a write put in, with the pixels as they now are, and of no
// write that failed; an empty watcher stops it.
TEST(BitmapTest, AWatcherSeesEachWrittenSpanAsStored) {
    auto b = tarnhost::CreateBitmap(4, 3);
    ASSERT_NE(b, nullptr);
    struct Seen {
        int x, y, count;
        BMM_Color_64 first;
        // Kept for comparing addresses: it must point into the bitmap's own storage, not at the
        // row the caller passed.
        const BMM_Color_64* at;
    };
    std::vector<Seen> seen;
    // The callback appends to seen by reference, so seen has to outlive the watcher or the watcher
    // has to be removed first.
    tarnhost::WatchWrites(*b, [&](int x, int y, int count, const BMM_Color_64* px) {
        seen.push_back({x, y, count, px[0], px});
    });
    BMM_Color_64 row[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    row[0].a = 7;
    ASSERT_EQ(b->PutPixels(0, 2, 4, row), 1);
    ASSERT_EQ(b->PutPixels(1, 0, 2, row), 1);
    EXPECT_EQ(b->PutPixels(3, 0, 2, row), 0);  // past the row's end
    // The fields are row reads, row writes and pixel reads, in that order, so this makes writes
    // fail from row 1 on and leaves reads alone.
    tarnhost::SetFaults(*b, {std::nullopt, 1, false});
    EXPECT_EQ(b->PutPixels(0, 1, 4, row), 0);  // refused
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].x, 0);
    EXPECT_EQ(seen[0].y, 2);
    EXPECT_EQ(seen[0].count, 4);
    EXPECT_EQ(seen[0].first.a, 7);
    // Row 2 of a bitmap 4 wide starts at 2 * 4 = 8.
    EXPECT_EQ(seen[0].at, tarnhost::Pixels(*b) + 8);
    EXPECT_EQ(seen[1].x, 1);
    EXPECT_EQ(seen[1].y, 0);
    EXPECT_EQ(seen[1].count, 2);
    EXPECT_EQ(seen[1].at, tarnhost::Pixels(*b) + 1);
    // Faults are cleared first, so the next write succeeds and silence can only come from the
    // removed watcher.
    tarnhost::SetFaults(*b, {});
    tarnhost::WatchWrites(*b, {});
    ASSERT_EQ(b->PutPixels(0, 0, 4, row), 1);
    EXPECT_EQ(seen.size(), 2u);
}

// A read watcher hears of every span a read gave, with the bitmap's pixels, of no read that
// failed nor of single-pixel reads; an empty watcher stops it.
TEST(BitmapTest, AReadWatcherSeesEachSpanRead) {
    auto b = tarnhost::CreateBitmap(4, 3);
    ASSERT_NE(b, nullptr);
    tarnhost::Pixels(*b)[9].r = 99;
    std::vector<std::array<int, 4>> seen;  // x, y, count, first red
    tarnhost::WatchReads(*b, [&](int x, int y, int count, const BMM_Color_64* px) {
        seen.push_back({x, y, count, px[0].r});
    });
    BMM_Color_64 row[4];
    ASSERT_EQ(b->GetPixels(1, 2, 3, row), 1);
    EXPECT_EQ(b->GetPixels(3, 0, 2, row), 0);  // past the row's end
    ASSERT_EQ(b->GetPixel(0, 0, row), 1);
    tarnhost::SetFaults(*b, {1, std::nullopt, false});
    EXPECT_EQ(b->GetPixels(0, 1, 4, row), 0);  // refused
    EXPECT_EQ(seen, (std::vector<std::array<int, 4>>{{1, 2, 3, 99}}));
    tarnhost::SetFaults(*b, {});
    tarnhost::WatchReads(*b, {});
    ASSERT_EQ(b->GetPixels(0, 0, 4, row), 1);
    EXPECT_EQ(seen.size(), 1u);
}

// Spans on a 5x3 bitmap. A failing span must leave the caller's buffer and the bitmap as they
// were, however wild its numbers.
struct Span {
    int x, y, count;
    // Whether the access should return 1; the same answer is expected of reads and writes.
    bool ok;
};

// An empty span may start at column 5, just past the last pixel, but not at column 6, and its row
// must exist. With x = 1 and count = INT_MAX the sum no longer fits an int, so a bounds check that
// simply adds the two would overflow.
const Span kSpans[] = {
    {0, 0, 5, true},        {0, 2, 5, true},         {4, 1, 1, true},         {2, 1, 3, true},
    {0, 1, 0, true},        {5, 1, 0, true},         {0, 3, 1, false},        {0, -1, 1, false},
    {-1, 0, 2, false},      {1, 0, 5, false},        {0, 0, 6, false},        {5, 0, 1, false},
    {0, 0, -1, false},      {6, 0, 0, false},        {INT_MAX, 0, 1, false},  {1, 0, INT_MAX, false},
    {0, INT_MAX, 1, false}, {INT_MIN, 0, 5, false},  {0, INT_MIN, 1, false},  {2, 0, INT_MIN, false},
};

// Each pixel is unique, so a copy from the wrong place is noticed: the one at column 3, row 2 has
// 10 * 2 + 3 = 23 as its third component.
std::unique_ptr<Bitmap> Numbered() {
    return MakeBitmap(5, 3, [](int x, int y) {
        return BMM_Color_64{WORD(x), WORD(y), WORD(10 * y + x), 0xFFFF};
    });
}

TEST(BitmapTest, RowReadsCopyExactlyTheSpanOrFailTouchingNothing) {
    for (const Span& s : kSpans) {
        SCOPED_TRACE(testing::Message() << "x=" << s.x << " y=" << s.y << " count=" << s.count);
        auto b = Numbered();
        const auto before = PixelsOf(*b);
        std::array<BMM_Color_64, 16> buffer;
        buffer.fill(kSentinel);
        // Reading into slot 1 keeps slot 0 as a guard before the span. The longest good span is 5
        // pixels, so slots 6 to 15 guard the end.
        EXPECT_EQ(b->GetPixels(s.x, s.y, s.count, buffer.data() + 1), s.ok ? 1 : 0);
        const int copied = s.ok ? s.count : 0;
        for (int i = 0; i < 16; ++i) {
            const bool inSpan = i >= 1 && i < 1 + copied;
            // The bitmap copy is indexed only inside a good span, so the wild coordinates of
            // failing rows never reach it. For x = 2, y = 1, count = 3, slot 1 must equal element
            // 1 * 5 + 2 = 7.
            EXPECT_EQ(buffer[i], inSpan ? before[s.y * 5 + s.x + (i - 1)] : kSentinel) << i;
        }
        EXPECT_EQ(PixelsOf(*b), before);
    }
}

TEST(BitmapTest, RowWritesStoreExactlyTheSpanOrFailWritingNothing) {
    for (const Span& s : kSpans) {
        SCOPED_TRACE(testing::Message() << "x=" << s.x << " y=" << s.y << " count=" << s.count);
        auto b = Numbered();
        auto want = PixelsOf(*b);
        std::array<BMM_Color_64, 16> buffer;
        // Values from 1000 to 1015 appear nowhere in the numbered bitmap, so each stored pixel can
        // be traced to its buffer slot.
        for (int i = 0; i < 16; ++i) buffer[i] = {WORD(1000 + i), 1, 2, 3};
        EXPECT_EQ(b->PutPixels(s.x, s.y, s.count, buffer.data()), s.ok ? 1 : 0);
        // Testing ok in the loop condition leaves want unchanged for failing spans, and the
        // comparison below then demands an untouched bitmap.
        for (int i = 0; s.ok && i < s.count; ++i) want[s.y * 5 + s.x + i] = buffer[i];
        EXPECT_EQ(PixelsOf(*b), want);
    }
}

TEST(BitmapTest, SinglePixelReadsStayInside) {
    auto b = Numbered();
    struct Case {
        int x, y;
        bool ok;
    };
    const Case cases[] = {{0, 0, true},  {4, 2, true},   {5, 0, false},       {0, 3, false},
                          {-1, 0, false}, {0, -1, false}, {INT_MAX, 0, false}, {0, INT_MIN, false}};
    for (const Case& c : cases) {
        BMM_Color_64 p = kSentinel;
        EXPECT_EQ(b->GetPixel(c.x, c.y, &p), c.ok ? 1 : 0) << c.x << "," << c.y;
        // The expected pixel is looked up only for coordinates inside the bitmap; otherwise p must
        // still hold the sentinel.
        EXPECT_EQ(p, c.ok ? PixelsOf(*b)[c.y * 5 + c.x] : kSentinel) << c.x << "," << c.y;
    }
}

TEST(BitmapTest, NullBuffersFailUnlessNothingIsCopied) {
    auto b = Numbered();
    EXPECT_EQ(b->GetPixels(0, 0, 1, nullptr), 0);
    EXPECT_EQ(b->PutPixels(0, 0, 1, nullptr), 0);
    EXPECT_EQ(b->GetPixel(0, 0, nullptr), 0);
    // With a count of zero the buffer is not needed, so null is accepted.
    EXPECT_EQ(b->GetPixels(0, 0, 0, nullptr), 1);
}

TEST(BitmapTest, InjectedFaultsFailFromTheirRowOnAndCanBeCleared) {
    auto b = Numbered();
    // Rows are compared with a threshold: reads work on row 0 and fail on rows 1 and 2, while
    // writes work on rows 0 and 1 and fail on row 2. Single-pixel reads have no threshold and fail
    // everywhere.
    tarnhost::SetFaults(*b, {.rowReadsFailFrom = 1, .rowWritesFailFrom = 2, .pixelReadFails = true});
    const auto faults = tarnhost::Faults(*b);
    EXPECT_EQ(faults.rowReadsFailFrom, 1);
    EXPECT_EQ(faults.rowWritesFailFrom, 2);
    EXPECT_TRUE(faults.pixelReadFails);

    const auto before = PixelsOf(*b);
    std::array<BMM_Color_64, 5> row;
    row.fill(kSentinel);
    EXPECT_EQ(b->GetPixels(0, 0, 5, row.data()), 1);
    // Refilled because the successful read replaced the sentinels; they then show that the failed
    // reads copied nothing, and serve as the data for the writes.
    row.fill(kSentinel);
    EXPECT_EQ(b->GetPixels(0, 1, 5, row.data()), 0);
    EXPECT_EQ(b->GetPixels(0, 2, 5, row.data()), 0);
    EXPECT_EQ(row[0], kSentinel);
    EXPECT_EQ(b->PutPixels(0, 1, 5, row.data()), 1);
    auto want = before;
    // Row 1 covers elements 5 to 9, the only ones the writes may have changed.
    std::copy(row.begin(), row.end(), want.begin() + 5);
    EXPECT_EQ(b->PutPixels(0, 2, 5, row.data()), 0);
    EXPECT_EQ(PixelsOf(*b), want) << "the failing write wrote nothing";
    BMM_Color_64 p = kSentinel;
    EXPECT_EQ(b->GetPixel(0, 0, &p), 0);
    EXPECT_EQ(p, kSentinel);

    // Default faults turn injection off, and the calls that failed above now succeed on the same
    // bitmap.
    tarnhost::SetFaults(*b, {});
    EXPECT_EQ(b->GetPixels(0, 2, 5, row.data()), 1);
    EXPECT_EQ(b->PutPixels(0, 2, 5, row.data()), 1);
    EXPECT_EQ(b->GetPixel(0, 0, &p), 1);
}

TEST(BitmapTest, CountsEveryAttemptedAccess) {
    auto b = Numbered();
    BMM_Color_64 row[5];
    b->GetPixels(0, 0, 5, row);
    // Row 9 lies outside the 3 rows, so the count has to be taken whether or not the bounds check
    // passes.
    b->GetPixels(0, 9, 5, row);  // fails, still counted
    b->PutPixels(0, 0, 5, row);
    b->GetPixel(0, 0, row);
    const auto calls = tarnhost::Calls(*b);
    // Exact totals also require that the pixels MakeBitmap filled in were not counted.
    EXPECT_EQ(calls.rowReads, 2u);
    EXPECT_EQ(calls.rowWrites, 1u);
    EXPECT_EQ(calls.pixelReads, 1u);
}

// One bitmap read from several threads while each also writes a bitmap of its own.
TEST(BitmapTest, SharedReadsAndPrivateWritesFromManyThreads) {
    auto shared = MakeBitmap(64, 64, [](int x, int y) { return BMM_Color_64{WORD(x), WORD(y), 0, 0}; });
    std::vector<std::unique_ptr<Bitmap>> own;
    for (int i = 0; i < 8; ++i) own.push_back(MakeBitmap(64, 64));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value, since the loop changes i while threads run. Each thread
        // has its own row buffer and target bitmap, so the source bitmap and its call counter are
        // all they share.
        threads.emplace_back([&, i] {
            BMM_Color_64 row[64];
            for (int y = 0; y < 64; ++y) {
                shared->GetPixels(0, y, 64, row);
                own[i]->PutPixels(0, y, 64, row);
            }
        });
    }
    // Joining first makes every thread's writes visible to the comparisons, and the threads use
    // locals by reference that must still exist.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(PixelsOf(*own[i]), PixelsOf(*shared)) << i;
    // 8 threads read 64 rows each, 512 in all; a counter that lost concurrent increments would
    // fall short.
    EXPECT_EQ(tarnhost::Calls(*shared).rowReads, 8u * 64u);
}

}  // namespace
}  // namespace tarnwick_test
