// The filter's 24-byte configuration block: defaults, refused versions, round trips, nulls.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "FilterFixture.h"

namespace tarnwick_test {
namespace {

class FilterConfigTest : public FilterFixture {
protected:
    ConfigBlock Written(ImageFilter& f) {
        ConfigBlock b{};
        b.fill(0xEE);
        EXPECT_EQ(f.WriteConfig(b.data()), TRUE);
        return b;
    }
};

// A block away from every default, with keyA set, a negative threshold and no 0xFF low bytes.
const Config kCustom{100, 0x1234, 0x5678, 0x9ABC, 0xDEF0, -1, 0x7FFFFFFF, 3};

TEST_F(FilterConfigTest, NewFilterWritesTheDefaultBytes) {
    const ConfigBlock want{0x64, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
    EXPECT_EQ(Written(*filter), want);
    EXPECT_EQ(Pack(Config{}), want);
}

// The host hands over a buffer of exactly ConfigSize() bytes: nothing may be touched past it.
TEST_F(FilterConfigTest, WriteConfigFillsExactlyTwentyFourBytes) {
    std::array<std::uint8_t, 32> buffer;
    buffer.fill(0xA5);
    ASSERT_EQ(filter->WriteConfig(buffer.data()), TRUE);
    for (std::size_t i = 24; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xA5) << "byte " << i;

    // A heap block of exactly 24 bytes, for the sanitizers to watch.
    auto exact = std::make_unique<std::uint8_t[]>(24);
    EXPECT_EQ(filter->WriteConfig(exact.get()), TRUE);
    EXPECT_EQ(filter->ReadConfig(exact.get()), TRUE);
}

TEST_F(FilterConfigTest, ReadConfigTakesEveryFieldAsItComes) {
    const ConfigBlock block = Pack(kCustom);
    EXPECT_EQ(filter->ReadConfig(block.data()), TRUE);
    EXPECT_EQ(Written(*filter), block);
}

TEST_F(FilterConfigTest, BlocksOfAnotherVersionAreRefusedAndChangeNothing) {
    const ConfigBlock custom = Pack(kCustom);
    ASSERT_EQ(filter->ReadConfig(custom.data()), TRUE);
    for (std::int32_t version : {99, 101, 0, -100, 100 + 256, 100 << 8, INT_MIN, INT_MAX}) {
        Config refused{};
        refused.version = version;
        refused.keyG = 0x4242;
        const ConfigBlock block = Pack(refused);
        EXPECT_EQ(filter->ReadConfig(block.data()), FALSE) << "version " << version;
        EXPECT_EQ(Written(*filter), custom) << "version " << version;
    }
}

TEST_F(FilterConfigTest, ABlockCarriedToAnotherFilterMakesBothWriteTheSameBytes) {
    const ConfigBlock custom = Pack(kCustom);
    ASSERT_EQ(filter->ReadConfig(custom.data()), TRUE);
    const ConfigBlock fromFirst = Written(*filter);

    FilterPtr second = NewFilter();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(Written(*second), fromFirst);
    EXPECT_EQ(second->ReadConfig(fromFirst.data()), TRUE);
    EXPECT_EQ(Written(*second), fromFirst);
    EXPECT_EQ(fromFirst[10], 0xF0);  // keyA travels with the block
    EXPECT_EQ(fromFirst[11], 0xDE);
}

TEST_F(FilterConfigTest, NullBlocksAreRefusedAndChangeNothing) {
    const ConfigBlock before = Written(*filter);
    EXPECT_EQ(filter->WriteConfig(nullptr), FALSE);
    EXPECT_EQ(filter->ReadConfig(nullptr), FALSE);
    EXPECT_EQ(Written(*filter), before);
}

}  // namespace
}  // namespace tarnwick_test
