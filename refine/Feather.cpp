#include "refine/Feather.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// GCC 12 warns, inlined at -O3, of the undefined pass-through operand its AVX-512 intrinsics
// give their masked built-ins; the warning is reported at the header's lines.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace tarnwick_refine {
namespace {

// Three passes of a box of width w have variance (w^2 - 1) / 4.
int BoxRadiusFor(int radius) {
    const double sigma = radius / 2.0;
    const double w = std::sqrt(4.0 * sigma * sigma + 1.0);
    return std::max(1, int(std::lround((w - 1.0) / 2.0)));
}

// n / d for any 32-bit n and d > 0, by a multiply (Lemire, Kaser and Kurz's exact method): a
// division per sample was most of the blur's time.
class Divider {
public:
    explicit Divider(std::uint32_t d) : m_(~std::uint64_t(0) / d + 1) {}
    std::uint32_t operator()(std::uint32_t n) const {
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(m_) * n) >> 64);
    }

private:
    std::uint64_t m_;
};

// n / d for the sums a box of width d makes of 16-bit samples (n < 65536 d) when d <= 2^14, by a
// multiply of two 32-bit numbers into 64 bits that vectorises (Granlund and Montgomery): with
// 2^(l-1) < d <= 2^l and N = 16 + l, m = ceil(2^(N+l) / d) < 2^32 and n m / 2^(N+l) rounds down
// to n / d for every n < 2^N.
class BoxDivider {
public:
    static constexpr std::uint32_t kLargest = 1u << 14;
    explicit BoxDivider(std::uint32_t d) {
        int l = 0;
        while ((std::uint64_t(1) << l) < d) ++l;
        shift_ = 16 + 2 * l;
        m_ = static_cast<std::uint32_t>(((std::uint64_t(1) << shift_) + d - 1) / d);
    }
    std::uint32_t operator()(std::uint32_t n) const {
        return static_cast<std::uint32_t>((std::uint64_t(n) * m_) >> shift_);
    }
    std::uint32_t Multiplier() const { return m_; }
    int Shift() const { return shift_; }

private:
    std::uint32_t m_ = 0;
    int shift_ = 0;
};

// Samples are compared a chunk at a time (an OR of XORs the compiler vectorises) to find where
// a row changes; a box of a constant rounds back to it ((v w + w / 2) / w is v), so
// only the samples whose window holds a change need computing.
constexpr int kChunk = 64;

std::uint16_t Differs(const std::uint16_t* a, const std::uint16_t* b, int n) {
    std::uint16_t d = 0;
    for (int i = 0; i < n; ++i) d |= a[i] ^ b[i];
    return d;
}

// The running sum along n samples of a row, from `sum` (the window before the first, with half
// the width added): each sample's window gains enter[i] and loses leave[i], and out[i] is its
// average. Returns the last sum. Plain, and for BoxDivider in sixteen AVX-512 lanes where the
// processor has them: the gains summed up in log steps within a vector, the sum so far added,
// the division as BoxDivider's multiply and shift on the even and odd lanes' 64-bit products.
template <class Divide>
using RunRowFn = std::uint32_t (*)(const std::uint16_t*, const std::uint16_t*, int, std::uint32_t, const Divide&,
                                   std::uint16_t*);

template <class Divide>
std::uint32_t RunRowPlain(const std::uint16_t* enter, const std::uint16_t* leave, int n, std::uint32_t sum,
                          const Divide& divide, std::uint16_t* out) {
    for (int i = 0; i < n; ++i) {
        sum += std::uint32_t(enter[i]) - leave[i];  // mod 2^32
        out[i] = static_cast<std::uint16_t>(divide(sum));
    }
    return sum;
}

// Which lanes the processor has, asked once.
enum class Lanes { Plain, Avx2, Avx512 };

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARNWICK_FEATHER_X86_LANES 1
// GCC vectorises for 256-bit lanes even with AVX-512 unless told otherwise; clang has no such
// option in the attribute.
#ifdef __clang__
#define TARNWICK_FEATHER_AVX512 "avx512f,avx512bw,avx512vl,avx512dq"
#else
#define TARNWICK_FEATHER_AVX512 "avx512f,avx512bw,avx512vl,avx512dq,prefer-vector-width=512"
#endif

[[gnu::target(TARNWICK_FEATHER_AVX512)]] std::uint32_t RunRowAvx512(const std::uint16_t* enter,
                                                                    const std::uint16_t* leave, int n,
                                                                    std::uint32_t sum, const BoxDivider& divide,
                                                                    std::uint16_t* out) {
    // The zero-masking forms, as GCC warns of the plain ones' undefined pass-through operand.
    const __mmask16 all = 0xFFFF;
    const __m512i zero = _mm512_setzero_si512(), last = _mm512_set1_epi32(15);
    const __m512i m = _mm512_set1_epi64(divide.Multiplier());
    const __m128i shift = _mm_cvtsi32_si128(divide.Shift());
    __m512i carry = _mm512_set1_epi32(int(sum));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i in = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(enter + i)));
        const __m512i outgoing = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(leave + i)));
        __m512i x = _mm512_sub_epi32(in, outgoing);
        x = _mm512_add_epi32(x, _mm512_maskz_alignr_epi32(all, x, zero, 15));  // lane j gains lane j - 1
        x = _mm512_add_epi32(x, _mm512_maskz_alignr_epi32(all, x, zero, 14));
        x = _mm512_add_epi32(x, _mm512_maskz_alignr_epi32(all, x, zero, 12));
        x = _mm512_add_epi32(x, _mm512_maskz_alignr_epi32(all, x, zero, 8));
        // Only an add on the chain from one vector to the next: the vector's own total is
        // broadcast from its sums before the sum so far joins them.
        const __m512i total = _mm512_maskz_permutexvar_epi32(all, last, x);
        x = _mm512_add_epi32(x, carry);
        carry = _mm512_add_epi32(carry, total);
        const __m512i even = _mm512_srl_epi64(_mm512_mul_epu32(x, m), shift);
        const __m512i odd = _mm512_srl_epi64(_mm512_mul_epu32(_mm512_srli_epi64(x, 32), m), shift);
        const __m512i q = _mm512_or_si512(even, _mm512_slli_epi64(odd, 32));  // each quotient < 2^16
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtepi32_epi16(q));
    }
    sum = std::uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(carry)));
    return RunRowPlain<BoxDivider>(enter + i, leave + i, n - i, sum, divide, out + i);
}
#endif

Lanes WidestLanes() {
#ifdef TARNWICK_FEATHER_X86_LANES
    static const Lanes lanes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                       __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")
                                   ? Lanes::Avx512
                               : __builtin_cpu_supports("avx2") ? Lanes::Avx2
                                                                : Lanes::Plain;
    return lanes;
#else
    return Lanes::Plain;
#endif
}

template <class Divide>
RunRowFn<Divide> ChosenRunRow() {
#ifdef TARNWICK_FEATHER_X86_LANES
    if constexpr (std::is_same_v<Divide, BoxDivider>)
        if (WidestLanes() == Lanes::Avx512) return RunRowAvx512;
#endif
    return RunRowPlain<Divide>;
}

// One box pass along a row of n samples, in place, its end samples repeated beyond it. Only
// the spans within r of a change are summed; the rest of the row is its own box. A span is
// made aside and written back once all its sums are taken, and spans closer than r + 2 are
// merged, so none reads what another wrote. False when the row holds no change at all (and so
// stays as it is through every pass).
template <class Divide>
[[gnu::always_inline]] inline bool BoxRow(std::uint16_t* row, int n, int r, std::vector<std::uint16_t>& span,
                                          std::vector<std::uint16_t>& edge, RunRowFn<Divide> runRow) {
    const std::uint32_t width = 2u * std::uint32_t(r) + 1u;
    const Divide divide(width);
    auto sumSpan = [&](int a, int b) {  // x in [a, b]
        // The span is made in `span` and copied back at the end, so every sum reads the row as
        // the pass found it; spans are kept apart by more than a box's reach, so none reads
        // samples another has written.
        const int len = b - a + 1;
        span.resize(std::size_t(len));
        std::uint16_t* out = span.data();
        // x's window, with half the width to round: the samples in the row, and the ends
        // repeated for the rest.
        const int lo = std::max(0, a - r), hi = std::min(n - 1, a + r);
        std::uint32_t sum = width / 2 + std::uint32_t(lo - (a - r)) * row[0] + std::uint32_t(a + r - hi) * row[n - 1];
        for (int k = lo; k <= hi; ++k) sum += row[k];
        out[0] = static_cast<std::uint16_t>(divide(sum));
        // From x - 1 to x = a + i the window gains row[x + r] and loses row[x - r - 1]: the one
        // leaving lies in the row from i = leaveIn on (before, it is row[0]), the one entering up
        // to enterIn (after, row[n - 1]).
        const int leaveIn = std::clamp(r + 1 - a, 1, len), enterIn = std::clamp(n - r - a, 1, len);
        // Samples i0 .. i1 - 1 of the span, the entering or the leaving samples being the row's
        // own or its end repeated.
        auto segment = [&](int i0, int i1, bool enterRepeated, bool leaveRepeated) {
            if (i1 <= i0) return;
            const int count = i1 - i0;
            if (enterRepeated && leaveRepeated) {  // a box wider than the row
                for (int i = i0; i < i1; ++i)
                    out[i] = static_cast<std::uint16_t>(divide(sum += std::uint32_t(row[n - 1]) - row[0]));
                return;
            }
            if (enterRepeated || leaveRepeated) edge.assign(std::size_t(count), leaveRepeated ? row[0] : row[n - 1]);
            const std::uint16_t* entering = enterRepeated ? edge.data() : row + (a + i0 + r);
            const std::uint16_t* leaving = leaveRepeated ? edge.data() : row + (a + i0 - r - 1);
            sum = runRow(entering, leaving, count, sum, divide, out + i0);
        };
        if (leaveIn <= enterIn) {
            segment(1, leaveIn, false, true);
            segment(leaveIn, enterIn, false, false);
        } else {
            segment(1, enterIn, false, true);
            segment(enterIn, leaveIn, true, true);
        }
        segment(std::max(leaveIn, enterIn), len, true, false);
        std::copy(out, out + len, row + a);
    };
    // A change between row[x - 1] and row[x] is in the windows of [x - r, x + r - 1]. A chunk
    // holding a change has all its ranges summed (more than needed at worst, which gives the same
    // values); the ranges, merged as x rises, are the spans to sum.
    int spanLo = 0, spanHi = -2 - r;
    bool any = false;
    for (int x0 = 1; x0 < n; x0 += kChunk) {
        const int m = std::min(kChunk, n - x0);
        if (!Differs(row + x0, row + x0 - 1, m)) continue;
        const int lo = std::max(0, x0 - r), hi = std::min(n - 1, x0 + m - 2 + r);
        if (lo > spanHi + r + 1) {
            if (any) sumSpan(spanLo, spanHi);
            spanLo = lo;
        }
        spanHi = hi;
        any = true;
        // The chunks whose changes would reach no further are not looked at.
        if (spanHi == n - 1) break;
        while (x0 + 2 * kChunk - 2 + r <= spanHi) x0 += kChunk;
    }
    if (any) sumSpan(spanLo, spanHi);
    return any;
}

// BoxRow as a sweep takes it: also compiled for AVX2 and AVX-512 lanes, where the look for
// changes compares more samples a step.
template <class Divide>
using BoxRowFn = bool (*)(std::uint16_t*, int, int, std::vector<std::uint16_t>&, std::vector<std::uint16_t>&,
                          RunRowFn<Divide>);

template <class Divide>
bool BoxRowPlain(std::uint16_t* row, int n, int r, std::vector<std::uint16_t>& span, std::vector<std::uint16_t>& edge,
                 RunRowFn<Divide> runRow) {
    return BoxRow<Divide>(row, n, r, span, edge, runRow);
}

#ifdef TARNWICK_FEATHER_X86_LANES
template <class Divide>
[[gnu::target("avx2")]] bool BoxRowAvx2(std::uint16_t* row, int n, int r, std::vector<std::uint16_t>& span,
                                        std::vector<std::uint16_t>& edge, RunRowFn<Divide> runRow) {
    return BoxRow<Divide>(row, n, r, span, edge, runRow);
}
template <class Divide>
[[gnu::target(TARNWICK_FEATHER_AVX512)]] bool BoxRowAvx512(std::uint16_t* row, int n, int r,
                                                           std::vector<std::uint16_t>& span,
                                                           std::vector<std::uint16_t>& edge, RunRowFn<Divide> runRow) {
    return BoxRow<Divide>(row, n, r, span, edge, runRow);
}
#endif

template <class Divide>
BoxRowFn<Divide> ChosenBoxRow() {
#ifdef TARNWICK_FEATHER_X86_LANES
    switch (WidestLanes()) {
    case Lanes::Avx512: return BoxRowAvx512<Divide>;
    case Lanes::Avx2: return BoxRowAvx2<Divide>;
    case Lanes::Plain: break;
    }
#endif
    return BoxRowPlain<Divide>;
}

// The last rows a column pass has seen or made, `capacity` of them by their row's number
// modulo it.
class RowRing {
public:
    void Reset(int width, int capacity) {
        width_ = width;
        capacity_ = capacity;
        rows_.resize(std::size_t(width) * capacity);
    }
    std::uint16_t* Row(int y) { return rows_.data() + std::size_t(y % capacity_) * width_; }

private:
    int width_ = 0, capacity_ = 1;
    std::vector<std::uint16_t> rows_;
};

// Row y of one box pass down the columns of `in` (rows clamp(y - r) .. clamp(y + r) held),
// with `sum` the column sums of row y - 1's window; written to `out`. Every column is summed:
// in lanes, that costs less than finding the runs of equal rows a column could skip.
template <class Divide>
[[gnu::always_inline]] inline void BoxColumnsRow(RowRing& in, std::uint32_t* sum, std::uint16_t* out, int y,
                                                 int width, int height, int r, const Divide& divide) {
    const std::uint32_t half = std::uint32_t(r);
    if (y == 0) {
        std::fill(sum, sum + width, half);
        for (int i = -r; i <= r; ++i) {
            const std::uint16_t* p = in.Row(std::clamp(i, 0, height - 1));
            for (int x = 0; x < width; ++x) sum[x] += p[x];
        }
        for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint16_t>(divide(sum[x]));
        return;
    }
    const std::uint16_t* add = in.Row(std::min(y + r, height - 1));
    const std::uint16_t* drop = in.Row(std::max(y - 1 - r, 0));
    for (int x = 0; x < width; ++x) {
        sum[x] += std::uint32_t(add[x]) - drop[x];  // mod 2^32
        out[x] = static_cast<std::uint16_t>(divide(sum[x]));
    }
}

// BoxColumnsRow as taken by a sweep: the same loops, also compiled for AVX2 and AVX-512 lanes
// (two and four times as many sums and 64-bit products a step) where the processor has them.
template <class Divide>
using ColumnsRowFn = void (*)(RowRing&, std::uint32_t*, std::uint16_t*, int, int, int, int, const Divide&);

template <class Divide>
void ColumnsRowPlain(RowRing& in, std::uint32_t* sum, std::uint16_t* out, int y, int width, int height, int r,
                     const Divide& divide) {
    BoxColumnsRow<Divide>(in, sum, out, y, width, height, r, divide);
}

#ifdef TARNWICK_FEATHER_X86_LANES
template <class Divide>
[[gnu::target("avx2")]] void ColumnsRowAvx2(RowRing& in, std::uint32_t* sum, std::uint16_t* out, int y, int width,
                                            int height, int r, const Divide& divide) {
    BoxColumnsRow<Divide>(in, sum, out, y, width, height, r, divide);
}
template <class Divide>
[[gnu::target(TARNWICK_FEATHER_AVX512)]] void ColumnsRowAvx512(RowRing& in, std::uint32_t* sum, std::uint16_t* out,
                                                               int y, int width, int height, int r,
                                                               const Divide& divide) {
    BoxColumnsRow<Divide>(in, sum, out, y, width, height, r, divide);
}
#endif

template <class Divide>
ColumnsRowFn<Divide> ChosenColumnsRow() {
#ifdef TARNWICK_FEATHER_X86_LANES
    switch (WidestLanes()) {
    case Lanes::Avx512: return ColumnsRowAvx512<Divide>;
    case Lanes::Avx2: return ColumnsRowAvx2<Divide>;
    case Lanes::Plain: break;
    }
#endif
    return ColumnsRowPlain<Divide>;
}

// What a feather keeps between frames, so a frame allocates nothing once the size is known.
struct FeatherScratch {
    RowRing rings[3];
    std::vector<std::uint32_t> sums[3];
    std::vector<std::uint16_t> span, edge;
};

// The three column passes in one sweep down a strip of columns [x0, x0 + w) of the frame (rows
// `stride` apart): at step t, row t of the strip is copied into the first ring (and, with
// `rowPasses`, blurred along itself there, the strip being the whole row), and the column
// passes make rows t - r, t - 2r and t - 3r, each from the ring before it, the last one written
// back into the frame. A pass's row y needs its input's rows up to y + r and the row y - 1 - r
// leaving the window, which a ring of 2r + 2 rows holds. Each row is read and written once.
template <class Divide>
void ColumnSweep(std::uint16_t* alpha, std::size_t stride, int x0, int w, int height, int r, bool rowPasses,
                 FeatherScratch& scratch) {
    const Divide divide(2u * std::uint32_t(r) + 1u);
    const int capacity = std::min(2 * r + 2, height);
    for (int k = 0; k < 3; ++k) {
        scratch.rings[k].Reset(w, capacity);
        scratch.sums[k].resize(std::size_t(w));
    }
    RowRing* ring = scratch.rings;
    const ColumnsRowFn<Divide> columnsRow = ChosenColumnsRow<Divide>();
    const RunRowFn<Divide> runRow = ChosenRunRow<Divide>();
    const BoxRowFn<Divide> boxRow = ChosenBoxRow<Divide>();
    for (int t = 0; t < height + 3 * r; ++t) {
        if (t < height) {
            std::uint16_t* row = ring[0].Row(t);
            const std::uint16_t* from = alpha + std::size_t(t) * stride + x0;
            std::copy(from, from + w, row);
            if (rowPasses)
                for (int pass = 0; pass < 3 && boxRow(row, w, r, scratch.span, scratch.edge, runRow); ++pass) {
                }
        }
        for (int k = 0; k < 3; ++k) {
            const int y = t - (k + 1) * r;
            if (y < 0 || y >= height) continue;
            std::uint16_t* out = k < 2 ? ring[k + 1].Row(y) : alpha + std::size_t(y) * stride + x0;
            columnsRow(ring[k], scratch.sums[k].data(), out, y, w, height, r, divide);
        }
    }
}

// The rings are kept within about half of a core's second-level cache: while three rings of
// whole rows fit, the row passes and the column passes run in one sweep; for wider boxes the
// rows are blurred first and the columns then swept in strips narrow enough.
constexpr std::size_t kRingBytes = 512 * 1024;

template <class Divide>
void FeatherWith(std::uint16_t* alpha, int width, int height, int r) {
    thread_local FeatherScratch scratch;
    const std::size_t perColumn = 3 * std::size_t(std::min(2 * r + 2, height)) * sizeof(std::uint16_t);
    if (perColumn * std::size_t(width) <= kRingBytes)
        return ColumnSweep<Divide>(alpha, std::size_t(width), 0, width, height, r, true, scratch);
    const RunRowFn<Divide> runRow = ChosenRunRow<Divide>();
    const BoxRowFn<Divide> boxRow = ChosenBoxRow<Divide>();
    for (int y = 0; y < height; ++y) {
        std::uint16_t* row = alpha + std::size_t(y) * width;
        for (int pass = 0; pass < 3 && boxRow(row, width, r, scratch.span, scratch.edge, runRow);
             ++pass) {
        }
    }
    const int strip = std::max(kChunk, int(kRingBytes / perColumn) / kChunk * kChunk);
    for (int x0 = 0; x0 < width; x0 += strip)
        ColumnSweep<Divide>(alpha, std::size_t(width), x0, std::min(strip, width - x0), height, r, false, scratch);
}

}  // namespace

void Feather(std::uint16_t* alpha, int width, int height, int radius) {
    if (radius <= 0 || width <= 0 || height <= 0) return;
    const int r = BoxRadiusFor(radius);
    if (2u * std::uint32_t(r) + 1u <= BoxDivider::kLargest) FeatherWith<BoxDivider>(alpha, width, height, r);
    else FeatherWith<Divider>(alpha, width, height, r);
}

int FeatherBoxRadius(int radius) { return BoxRadiusFor(radius); }

void FeatherReference(std::uint16_t* alpha, int width, int height, int radius) {
    if (radius <= 0 || width <= 0 || height <= 0) return;
    const int r = BoxRadiusFor(radius);
    const std::uint32_t size = 2u * std::uint32_t(r) + 1u;
    std::vector<std::uint16_t> from(alpha, alpha + std::size_t(width) * height), to(from.size());
    auto pass = [&](bool alongRows) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t sum = 0;
                for (int i = -r; i <= r; ++i) {
                    const int sx = alongRows ? std::clamp(x + i, 0, width - 1) : x;
                    const int sy = alongRows ? y : std::clamp(y + i, 0, height - 1);
                    sum += from[std::size_t(sy) * width + sx];
                }
                to[std::size_t(y) * width + x] = static_cast<std::uint16_t>((sum + size / 2) / size);
            }
        from.swap(to);
    };
    for (int i = 0; i < 3; ++i) pass(true);
    for (int i = 0; i < 3; ++i) pass(false);
    std::copy(from.begin(), from.end(), alpha);
}

}  // namespace tarnwick_refine
