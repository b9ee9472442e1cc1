// The host's answers in the image-filter slots a filter does not override, through a minimal
// filter of the test's own.
#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include "ImageFilter.h"
#include "TestBitmaps.h"

namespace tarnwick_test {
namespace {

// A minimal concrete filter that stubs the overrides it needs, so the tests reach the base class's
// own behaviour. They check that the three bitmap setters store what they are given, and that both
// Lerp overloads clamp to the int range and take their scale from the virtual Max().
class BareFilter : public ImageFilter {
public:
    const char* FilterTitle() override { return "bare"; }
    const char* FilterAuthor() override { return ""; }
    const char* FilterCopyright() override { return ""; }
    DWORD FilterVersion() override { return 1; }
    DWORD FilterCapabilities() override { return IMGFLT_FILTER; }
    int OpenAboutDialog(HWND) override { return 0; }
    int OpenControlDialog(HWND) override { return 0; }
    BOOL RunPass(HWND) override { return TRUE; }
    DWORD ConfigSize() override { return 0; }
    BOOL ReadConfig(const void*) override { return FALSE; }
    BOOL WriteConfig(void*) override { return FALSE; }

    // These accessors make the base class's stored bitmap pointers readable by the test.
    Bitmap* Source() const { return srcmap; }
    Bitmap* Foreground() const { return frgmap; }
    Bitmap* Mask() const { return mskmap; }
};

TEST(ImageFilterBaseTest, KeepsWhatTheHostHandsOver) {
    BareFilter f;
    EXPECT_EQ(f.Source(), nullptr);
    EXPECT_EQ(f.Foreground(), nullptr);
    EXPECT_EQ(f.Mask(), nullptr);
    EXPECT_EQ(f.DlgHandle(), nullptr);
    EXPECT_EQ(f.IsInteractive(), FALSE);
    EXPECT_EQ(f.Node(), nullptr);
    // The smart pointers keep ownership; the filter receives raw pointers.
    auto a = MakeBitmap(1, 1), b = MakeBitmap(1, 1), c = MakeBitmap(1, 1);
    f.SetSource(a.get());
    f.SetForeground(b.get());
    f.SetMask(c.get());
    EXPECT_EQ(f.Source(), a.get());
    EXPECT_EQ(f.Foreground(), b.get());
    EXPECT_EQ(f.Mask(), c.get());
}

TEST(ImageFilterBaseTest, LerpSaturatesInsteadOfOverflowing) {
    BareFilter f;
    EXPECT_EQ(f.Max(), 65535);
    struct FloatCase {
        int a, b;
        float t;
        int want;
    };
    // Doubling the step from INT_MIN to INT_MAX would reach 6442450942, so the result stops at
    // INT_MAX. NaN answers the start value. In the last row the difference is 0, and 0 times
    // infinity is NaN, so the start, 5, comes back again.
    const FloatCase floats[] = {
        {0, 100, 0.5f, 50},
        {100, 0, 0.25f, 75},
        {INT_MIN, INT_MAX, 2.0f, INT_MAX},
        {INT_MAX, INT_MIN, 2.0f, INT_MIN},
        {0, 10, std::numeric_limits<float>::quiet_NaN(), 0},
        {0, 10, std::numeric_limits<float>::infinity(), INT_MAX},
        {5, 5, std::numeric_limits<float>::infinity(), 5},
    };
    for (const auto& c : floats) EXPECT_EQ(f.Lerp(c.a, c.b, c.t), c.want) << c.a << " " << c.b << " " << c.t;
    struct IntCase {
        int a, b, l, want;
    };
    // Here the weight is in units of Max(): 65535 gives the end value and 0 the start. The extreme
    // rows multiply a difference of 4294967295 by 2147483647, which needs 64-bit arithmetic before
    // the result is clamped.
    const IntCase ints[] = {
        {0, 65535, 65535, 65535},
        {0, 65535, 0, 0},
        {1000, 0, 65535, 0},
        {INT_MIN, INT_MAX, INT_MAX, INT_MAX},
        {INT_MAX, INT_MIN, INT_MAX, INT_MIN},
    };
    for (const auto& c : ints) EXPECT_EQ(f.Lerp(c.a, c.b, c.l), c.want) << c.a << " " << c.b << " " << c.l;
}

// A filter may answer its own blend range; one that is not positive gives no blend at all
// rather than a division by zero.
class RangedFilter : public BareFilter {
public:
    // Takes any int, including the zero and negative ranges the test needs.
    explicit RangedFilter(int max) : max_(max) {}
    int Max() override { return max_; }

private:
    int max_;
};

TEST(ImageFilterBaseTest, LerpWithoutABlendRangeAnswersTheStart) {
    // The start value is expected whatever the weight, even INT_MIN.
    for (int max : {0, -1, INT_MIN}) {
        RangedFilter f(max);
        EXPECT_EQ(f.Lerp(10, 20, 5), 10) << "Max() " << max;
        EXPECT_EQ(f.Lerp(10, 20, INT_MIN), 10) << "Max() " << max;
    }
    RangedFilter tenths(10);
    // With a range of 10 a weight of 3 means three tenths: 0 + 100 * 3 / 10 = 30.
    EXPECT_EQ(tenths.Lerp(0, 100, 3), 30);
}

}  // namespace
}  // namespace tarnwick_test
