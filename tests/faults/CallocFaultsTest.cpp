// The interposed calloc itself: it must count and fail the calls of the loaded module, not only
// this binary's, and hand out real zeroed memory otherwise.
#include <gtest/gtest.h>

#include "CallocFaults.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_test {
namespace {

TEST(CallocWatch, CountsFailsAndTracksCallsFromTheRuntime) {
    {
        CallocWatch watch;
        auto bitmap = tarnhost::CreateBitmap(3, 2);  // the runtime callocs the pixels
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(watch.Calls(), 1);
        EXPECT_EQ(watch.LiveBlocks(), 1);
        bitmap.reset();
        EXPECT_EQ(watch.LiveBlocks(), 0);
    }
    {
        CallocWatch watch(0);
        EXPECT_EQ(tarnhost::CreateBitmap(3, 2), nullptr);
        EXPECT_TRUE(watch.Failed());
    }
}

}  // namespace
}  // namespace tarnwick_test
