// A worker's frame memory, kept from frame to frame: a frame of the size the last had gets the
// same pages back, a frame of another size gets new ones and the kept ones go, and the pool never
// holds more than the most its frames had in use at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "frames/BitmapPool.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {
namespace {

// What a bitmap of w x h takes from the pool: its pixels and the offset they start at.
std::size_t Bytes(int w, int h) {
    return BitmapPool::kPixelOffset + std::max<std::size_t>(1, std::size_t(w) * std::size_t(h)) * sizeof(BMM_Color_64);
}

TEST(BitmapPoolTest, AFrameOfTheSameSizeGetsTheSamePixelsBack) {
    BitmapPool pool;
    auto first = pool.Take(64, 32);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Width(), 64);
    EXPECT_EQ(first->Height(), 32);
    BMM_Color_64* at = tarnhost::Pixels(*first);
    BMM_Color_64 row[64];
    for (auto& p : row) p = BMM_Color_64{1, 2, 3, 4};
    ASSERT_EQ(first->PutPixels(0, 31, 64, row), 1);  // the memory is there to its last pixel
    first.reset();
    EXPECT_EQ(pool.BytesInUse(), 0u);
    EXPECT_EQ(pool.BytesKept(), Bytes(64, 32));

    // The same bytes in another shape are the same memory too.
    auto second = pool.Take(32, 64);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(tarnhost::Pixels(*second), at);
    EXPECT_EQ(second->Width(), 32);
    EXPECT_EQ(pool.BytesKept(), 0u);
}

// Each case takes bitmaps of these sizes for a frame, gives them all back, and the next frame's
// are taken: the pool may keep no more than the most that was in use at once.
struct PoolCase {
    const char* name;
    std::vector<std::vector<std::pair<int, int>>> frames;
};

void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }

class BitmapPoolBound : public ::testing::TestWithParam<PoolCase> {};

TEST_P(BitmapPoolBound, KeepsNoMoreThanTheBusiestFrameHadInUse) {
    BitmapPool pool;
    std::size_t most = 0;
    for (const auto& frame : GetParam().frames) {
        std::vector<std::unique_ptr<Bitmap>> held;
        std::size_t inUse = 0;
        for (auto [w, h] : frame) {
            held.push_back(pool.Take(w, h));
            ASSERT_NE(held.back(), nullptr);
            inUse += Bytes(w, h);
            most = std::max(most, inUse);
            EXPECT_LE(pool.BytesInUse() + pool.BytesKept(), most);
        }
        held.clear();
        EXPECT_EQ(pool.BytesInUse(), 0u);
        EXPECT_LE(pool.BytesKept(), most);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, BitmapPoolBound,
    ::testing::Values(PoolCase{"one_size", {{{100, 50}}, {{100, 50}}, {{100, 50}}}},
                      PoolCase{"smaller_then_larger", {{{100, 50}}, {{40, 30}}, {{100, 50}}, {{200, 100}}}},
                      PoolCase{"two_images_a_frame", {{{100, 50}, {100, 50}}, {{100, 50}, {100, 50}}}},
                      PoolCase{"two_then_one_of_another_size", {{{100, 50}, {100, 50}}, {{60, 60}}, {{100, 50}}}},
                      PoolCase{"alternating", {{{10, 10}}, {{20, 20}}, {{10, 10}}, {{20, 20}}}}),
    [](const ::testing::TestParamInfo<PoolCase>& i) { return std::string(i.param.name); });

TEST(BitmapPoolTest, AFrameOfAnotherSizeLetsTheKeptMemoryGo) {
    BitmapPool pool;
    pool.Take(200, 100).reset();
    EXPECT_EQ(pool.BytesKept(), Bytes(200, 100));
    auto small = pool.Take(20, 10);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(pool.BytesKept(), 0u);
    EXPECT_EQ(pool.BytesInUse(), Bytes(20, 10));
}

// A bitmap may go after its pool, and on another thread: its memory is then simply unmapped.
TEST(BitmapPoolTest, ABitmapMayOutliveItsPoolAndGoOnAnotherThread) {
    std::unique_ptr<Bitmap> kept;
    {
        BitmapPool pool;
        kept = pool.Take(16, 16);
        ASSERT_NE(kept, nullptr);
        auto other = pool.Take(16, 16);
        std::thread([&] { other.reset(); }).join();
        EXPECT_EQ(pool.BytesKept(), Bytes(16, 16));
    }
    BMM_Color_64 row[16] = {};
    EXPECT_EQ(kept->PutPixels(0, 15, 16, row), 1);
    kept.reset();
}

TEST(BitmapPoolTest, EmptyAndRefusedSizes) {
    BitmapPool pool;
    auto empty = pool.Take(0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Width(), 0);
    EXPECT_EQ(pool.Take(-1, 4), nullptr);
    EXPECT_EQ(pool.Take(65536, 1), nullptr);
    EXPECT_EQ(pool.BytesInUse(), Bytes(0, 0));  // the empty bitmap's one pixel of storage
}

}  // namespace
}  // namespace tarnwick_engine
