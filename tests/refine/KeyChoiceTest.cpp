// Choosing the key: the averaged pick (clipped at the frame's edges, rounded on 16 bits, then
// the high byte, as the viewer's picks) and the backing estimate.
#include <gtest/gtest.h>

#include <vector>

#include "refine/KeyChoice.h"

namespace {

using namespace tarnwick_refine;

TEST(KeyChoice, AveragesTheSquareClippedToTheFrame) {
    // 4 x 3, red running 0x1000 x (x + 4y), green and blue constant.
    std::vector<BMM_Color_64> px;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) px.push_back({WORD(0x1000 * (x + 4 * y)), 0x80FF, 0x0100, 0});
    const auto centre = AverageKey(px.data(), 4, 3, 1, 1, 1);  // the whole 3 x 3 around 1,1
    ASSERT_TRUE(centre);
    EXPECT_EQ((*centre)[0], 0x50);  // mean of 0,1,2,4,5,6,8,9,10 x 0x1000 = 0x5000
    EXPECT_EQ((*centre)[1], 0x80);
    EXPECT_EQ((*centre)[2], 0x01);
    const auto corner = AverageKey(px.data(), 4, 3, 3, 2, 2);  // clipped to x 1..3, y 0..2
    ASSERT_TRUE(corner);
    EXPECT_EQ((*corner)[0], 0x60);  // mean of 1,2,3,5,6,7,9,10,11
    EXPECT_EQ(AverageKey(px.data(), 4, 3, 0, 0, 0).value()[0], 0);
    EXPECT_FALSE(AverageKey(px.data(), 4, 3, 4, 0, 1));
    EXPECT_FALSE(AverageKey(px.data(), 4, 3, -1, 0, 1));
}

TEST(KeyChoice, EstimatesTheBackingAndSaysWhenThereIsNone) {
    std::vector<BMM_Color_64> px(100, BMM_Color_64{0x3300, 0xB800, 0x4000, 0});
    for (int i = 0; i < 20; ++i) px[i] = {0x2000, 0x7000, 0x2600, 0};  // shadow
    for (int i = 20; i < 45; ++i) px[i] = {0xDC00, 0xA000, 0x8000, 0};  // subject
    const auto key = EstimateBackingKey(px.data(), 10, 10);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, (std::array<int, 3>{0x33, 0xB8, 0x40}));
    std::vector<BMM_Color_64> grey(16, BMM_Color_64{0x8000, 0x8100, 0x7F00, 0});
    EXPECT_FALSE(EstimateBackingKey(grey.data(), 4, 4));
    EXPECT_FALSE(EstimateBackingKey(nullptr, 0, 0));
}

}  // namespace
