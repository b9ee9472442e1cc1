// The pass when its row buffer cannot be allocated. This binary interposes calloc for the whole
// process, the loaded module included, and fails it on demand; AddressSanitizer owns calloc,
// so under it the test is skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "EffectFixture.h"
#include "TestBitmaps.h"
#include "WorkingValues.h"
#include "tarnhost/EffectRender.h"

#if defined(__SANITIZE_ADDRESS__)
#  define TARNWICK_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define TARNWICK_ASAN 1
#  endif
#endif

namespace {
std::atomic<int> g_failCallocs{0};  // calls left to fail
std::atomic<int> g_failedCallocs{0};
}  // namespace

#if !defined(TARNWICK_ASAN)
extern "C" void* __libc_calloc(std::size_t n, std::size_t size);

extern "C" void* calloc(std::size_t n, std::size_t size) {
    int left = g_failCallocs.load();
    while (left > 0) {
        if (g_failCallocs.compare_exchange_weak(left, left - 1)) {
            ++g_failedCallocs;
            return nullptr;
        }
    }
    return __libc_calloc(n, size);
}
#endif

namespace tarnwick_test {
namespace {

class EffectAllocTest : public EffectFixture {};

TEST_F(EffectAllocTest, APassWithoutItsRowBufferStopsBeforeTheTitleAndTouchesNothing) {
#if defined(TARNWICK_ASAN)
    GTEST_SKIP() << "AddressSanitizer owns calloc";
#else
    EffectPtr effect = MustMakeEffect();
    ASSERT_NE(effect, nullptr);
    BlockOf(*effect)->SetValue(kRed, 0, 999);
    BlockOf(*effect)->SetValue(kAlpha, 0, 12);
    auto bitmap = SolidBitmap(4, 3, {0, 0, 0xFF00, 0x1234});
    const auto pixels = PixelsOf(*bitmap);
    tarnhost::RecordingAbortCallback cb;

    g_failedCallocs = 0;
    g_failCallocs = 1;
    effect->ApplyEffect(0, bitmap.get(), nullptr, &cb);
    const int failed = g_failedCallocs.exchange(0);
    g_failCallocs = 0;

    ASSERT_EQ(failed, 1) << "the pass allocates its buffer with calloc";
    EXPECT_TRUE(cb.Events().empty());
    EXPECT_EQ(PixelsOf(*bitmap), pixels);
    EXPECT_EQ(tarnhost::Calls(*bitmap).rowReads, 0u);
    EXPECT_EQ(tarnhost::Calls(*bitmap).rowWrites, 0u);
    // The parameters were read before the allocation: the frame's values stay in the effect.
    EXPECT_EQ(ReadWorkingValues(*effect), (WorkingValues{255, 2, 2, 12, false}));

    // The next pass, with memory again, keys the frame.
    effect->ApplyEffect(0, bitmap.get(), nullptr, &cb);
    for (const auto& p : PixelsOf(*bitmap)) EXPECT_EQ(p.a, 0);
    EXPECT_EQ(cb.ProgressReports().size(), 3u);
#endif
}

}  // namespace
}  // namespace tarnwick_test
