// What the filter says about itself, slot by slot of its operation table.
#include <gtest/gtest.h>

#include <cstring>

#include "PluginFixture.h"

namespace tarnwick_test {
namespace {

class FilterIdentityTest : public PluginFixture {};

TEST_F(FilterIdentityTest, AnswersTitleVersionCapabilitiesAuthorAndCopyright) {
    FilterPtr f = NewFilter();
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->FilterTitle(), "Tarnwick Compositor");
    EXPECT_EQ(f->FilterVersion(), 100u);
    // Control dialog, single-input filter and two-input compositor; no mask.
    EXPECT_EQ(f->FilterCapabilities(), 14u);
    EXPECT_EQ(f->FilterCapabilities(),
              DWORD{IMGFLT_CONTROL | IMGFLT_FILTER | IMGFLT_COMPOSITOR});
    ASSERT_NE(f->FilterAuthor(), nullptr);
    EXPECT_GT(std::strlen(f->FilterAuthor()), 0u);
    const char* copyright = f->FilterCopyright();
    ASSERT_NE(copyright, nullptr);
    EXPECT_GT(std::strlen(copyright), 0u);
    EXPECT_EQ(std::strchr(copyright, '\n'), nullptr) << "a one-line notice";
    EXPECT_EQ(f->ConfigSize(), 24u);
}

}  // namespace
}  // namespace tarnwick_test
