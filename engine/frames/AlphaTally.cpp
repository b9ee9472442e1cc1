#include "frames/AlphaTally.h"

#include "tarnhost/Bitmaps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick_engine {
namespace {

// Two pixels a vector where SSE2 is there (every x86-64): each 16-bit lane counts its matches,
// and the alpha lanes' counts (at most 32768 for a row of 65535) are read at the end.
std::int32_t CountRow(const BMM_Color_64* px, int count, WORD alpha) {
    std::int32_t n = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi16(static_cast<short>(alpha));
    __m128i lanes = _mm_setzero_si128();
    auto at = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + k)); };
    for (; i + 8 <= count; i += 8) {
        const __m128i m0 = _mm_cmpeq_epi16(at(i), want), m1 = _mm_cmpeq_epi16(at(i + 2), want);
        const __m128i m2 = _mm_cmpeq_epi16(at(i + 4), want), m3 = _mm_cmpeq_epi16(at(i + 6), want);
        lanes = _mm_sub_epi16(lanes, _mm_add_epi16(_mm_add_epi16(m0, m1), _mm_add_epi16(m2, m3)));
    }
    n = _mm_extract_epi16(lanes, 3) + _mm_extract_epi16(lanes, 7);
#endif
    for (; i < count; ++i) n += px[i].a == alpha;
    return n;
}

}  // namespace

AlphaTally::AlphaTally(Bitmap& bitmap, WORD alpha)
    : bitmap_(bitmap), alpha_(alpha), rows_(new std::atomic<std::int32_t>[bitmap.Height()]) {
    const int h = bitmap.Height(), w = bitmap.Width();
    for (int y = 0; y < h; ++y) rows_[std::size_t(y)].store(-1, std::memory_order_relaxed);
    tarnhost::WatchWrites(bitmap_, [this, w, h](int x, int y, int count, const BMM_Color_64* px) {
        if (y < 0 || y >= h) return;
        rows_[std::size_t(y)].store(x == 0 && count == w ? CountRow(px, count, alpha_) : -1, std::memory_order_relaxed);
    });
}

AlphaTally::~AlphaTally() { tarnhost::WatchWrites(bitmap_, {}); }

std::uint64_t AlphaTally::Count() const {
    // (A streamed bitmap holds no whole frame to look at: a pass writes every row of it whole.)
    const BMM_Color_64* px = tarnhost::Pixels(bitmap_);
    const int h = bitmap_.Height(), w = bitmap_.Width();
    std::uint64_t total = 0;
    for (int y = 0; y < h; ++y) {
        const std::int32_t known = rows_[std::size_t(y)].load(std::memory_order_relaxed);
        if (known >= 0) total += std::uint64_t(known);
        else if (px != nullptr) total += std::uint64_t(CountRow(px + std::size_t(y) * std::size_t(w), w, alpha_));
    }
    return total;
}

}  // namespace tarnwick_engine
