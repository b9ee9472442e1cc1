// The host's string class: every object owns its own copy of its text.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "CStr.h"

namespace tarnwick_test {
namespace {

// Checks that the string class keeps separate buffers through copying, assignment and moving, and
// that its text pointer is never null, even when built from null or moved from.
TEST(CStrTest, EmptyStringsAreEmptyNotNull) {
    const CStr fromNothing;
    const CStr fromNull(nullptr);
    const CStr fromEmpty("");
    for (const CStr* s : {&fromNothing, &fromNull, &fromEmpty}) {
        ASSERT_NE(s->data(), nullptr);
        EXPECT_STREQ(s->data(), "");
        EXPECT_EQ(s->Length(), 0);
        EXPECT_TRUE(*s == "");
        // Comparing with a null pointer is defined and treats it as empty text.
        EXPECT_TRUE(*s == nullptr);
    }
}

TEST(CStrTest, CopiesOwnTheirText) {
    char text[] = "Tarnwick";
    CStr a(text);
    text[0] = 'X';
    EXPECT_STREQ(a, "Tarnwick");
    CStr b(a);
    b = "Effect";
    EXPECT_STREQ(a, "Tarnwick");
    EXPECT_STREQ(b, "Effect");
    EXPECT_EQ(b.Length(), 6);
    a = b;
    // Equal text after assignment must still sit in two different buffers.
    EXPECT_NE(a.data(), b.data());
    EXPECT_TRUE(a == "Effect");
    EXPECT_FALSE(a == "effect");
}

TEST(CStrTest, AssigningItsOwnTextIsSafe) {
    CStr s("Ignore Background");
    s = s.data();
    EXPECT_STREQ(s, "Ignore Background");
    // Skips the 7 characters of "Ignore ". The source lies inside the buffer being replaced, so
    // the assignment must not free or overwrite it before copying.
    s = s.data() + 7;  // a tail of its own buffer
    EXPECT_STREQ(s, "Background");
    const CStr& same = s;
    // Going through a reference makes this a true self-assignment.
    s = same;
    EXPECT_STREQ(s, "Background");
}

TEST(CStrTest, MovesLeaveTheSourceEmpty) {
    CStr a("Color");
    CStr b(std::move(a));
    EXPECT_STREQ(b, "Color");
    EXPECT_STREQ(a.data(), "");  // NOLINT(bugprone-use-after-move): moved-from state is defined
    CStr c;
    c = std::move(b);
    EXPECT_STREQ(c, "Color");
    EXPECT_STREQ(b.data(), "");  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace tarnwick_test
