// The four exports and the class enumeration, as the host sees them after loading the module.
#include <gtest/gtest.h>

#include <cstring>

#include "PluginFixture.h"

namespace tarnwick_test {
namespace {

// Calls the module's exported functions directly and compares their answers with what the loader's
// Plugin object reports. Class count, version, description and descriptor pointers must agree
// between the two views.
class ExportsTest : public PluginFixture {};

TEST_F(ExportsTest, EnumeratesTwoClassesAndDeclaresTheHostInterfaceVersion) {
    const auto& x = Plugin().Exports();
    EXPECT_EQ(x.numberClasses(), 2);
    EXPECT_EQ(x.version(), 196609792u);
    // The same number in hex: 0x0BB8 is 3000 and 0x0700 is 1792, and 3000 * 65536 + 1792 =
    // 196609792.
    EXPECT_EQ(x.version(), 0x0BB80700u);
    EXPECT_EQ(Plugin().Version(), 196609792u);
}

TEST_F(ExportsTest, DescriptionNamesTheLibraryAndTheMakersAddress) {
    const std::string description = Plugin().Exports().description();
    const std::string lead = "Tarnwick Image Compositor (";
    // Leaves room for at least one character between the parentheses.
    ASSERT_GT(description.size(), lead.size() + 1);
    EXPECT_EQ(description.substr(0, lead.size()), lead);
    EXPECT_EQ(description.back(), ')');
    EXPECT_EQ(Plugin().Description(), description);
}

TEST_F(ExportsTest, ClassDescAnswersTheSameTwoDescriptorsAndNullOutsideThem) {
    const auto& x = Plugin().Exports();
    ClassDesc* filter = x.classDesc(0);
    ClassDesc* effect = x.classDesc(1);
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(filter, effect);
    for (int repeat = 0; repeat < 3; ++repeat) {
        EXPECT_EQ(x.classDesc(0), filter);
        EXPECT_EQ(x.classDesc(1), effect);
    }
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    for (int i : {-1, 2, 3, -2147483647 - 1, 2147483647}) EXPECT_EQ(x.classDesc(i), nullptr) << i;
    EXPECT_EQ(Plugin().Classes(), (std::vector<ClassDesc*>{filter, effect}));
}

}  // namespace
}  // namespace tarnwick_test
