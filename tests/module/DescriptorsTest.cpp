// Every answer of the two class descriptors, and instances made through them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "PluginFixture.h"

namespace tarnwick_test {
namespace {

// Checks the two class descriptors a loaded module hands out. One parameterized test compares each
// descriptor with its row in a table of expected identities, then looks it up again by those ids
// and expects the same pointer. The filter tests go on to create instances and compare their saved
// settings and addresses.
struct Identity {
    int index;
    const char* className;
    SClass_ID superClass;
    DWORD idA, idB;
    const char* category;
};

// GoogleTest finds this by argument-dependent lookup and prints the class name in failure messages
// instead of raw bytes.
void PrintTo(const Identity& id, std::ostream* os) { *os << id.className; }

const Identity kIdentities[] = {
    {0, "Tarnwick", 0xE00, 0x481278b7, 0x6c8e0027, "Image Filter"},
    {1, "Tarnwick Effect", 0x1090, 0x64e53c27, 0x1e6118a0, "Render Effect"},
};

class DescriptorsTest : public PluginFixture, public ::testing::WithParamInterface<Identity> {};

TEST_P(DescriptorsTest, AnswersItsIdentityAndTheHostDefaults) {
    const Identity& want = GetParam();
    ClassDesc* d = Plugin().Classes().at(want.index);
    EXPECT_EQ(d->IsPublic(), 1);
    EXPECT_STREQ(d->ClassName(), want.className);
    EXPECT_EQ(d->SuperClassID(), want.superClass);
    EXPECT_EQ(d->ClassID(), Class_ID(want.idA, want.idB));
    EXPECT_STREQ(d->Category(), want.category);
    EXPECT_EQ(d->BeginCreate(nullptr), 0);
    EXPECT_EQ(d->EndCreate(nullptr), 0);
    EXPECT_EQ(Plugin().FindClass(want.superClass, Class_ID(want.idA, want.idB)), d);
}

INSTANTIATE_TEST_SUITE_P(BothClasses, DescriptorsTest, ::testing::ValuesIn(kIdentities),
                         [](const auto& info) { return info.param.index == 0 ? "Filter" : "Effect"; });

class FilterDescTest : public PluginFixture {};

TEST_F(FilterDescTest, CreatesADefaultFilterWhateverTheLoadingFlag) {
    // FALSE and TRUE index the blocks as 0 and 1, one for each loading flag.
    std::array<std::array<unsigned char, 24>, 2> blocks{};
    for (BOOL loading : {FALSE, TRUE}) {
        FilterPtr filter = NewFilter(loading);
        ASSERT_NE(filter, nullptr);
        EXPECT_STREQ(filter->FilterTitle(), "Tarnwick Compositor");
        // WriteConfig is given no buffer length, so the size must be confirmed before it fills a
        // 24-byte block.
        ASSERT_EQ(filter->ConfigSize(), 24u);
        EXPECT_EQ(filter->WriteConfig(blocks[loading].data()), TRUE);
    }
    EXPECT_EQ(blocks[0], blocks[1]);
}

// Both filters are alive together, so a reused address cannot hide a shared instance.
TEST_F(FilterDescTest, EveryCreateIsANewInstance) {
    FilterPtr a = NewFilter();
    FilterPtr b = NewFilter();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
}

}  // namespace
}  // namespace tarnwick_test
