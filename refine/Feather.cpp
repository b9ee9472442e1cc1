#include "refine/Feather.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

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

private:
    std::uint32_t m_ = 0;
    int shift_ = 0;
};

// Samples are compared a chunk at a time (an OR of XORs the compiler vectorises) to find where
// a row or a column changes; a box of a constant rounds back to it ((v w + w / 2) / w is v), so
// only the samples whose window holds a change need computing.
constexpr int kChunk = 64;

std::uint16_t Differs(const std::uint16_t* a, const std::uint16_t* b, int n) {
    std::uint16_t d = 0;
    for (int i = 0; i < n; ++i) d |= a[i] ^ b[i];
    return d;
}

// One box pass along a row of n samples, in place, its end samples repeated beyond it. Only
// the spans within r of a change are summed; the rest of the row is its own box. A span's
// samples, r + 1 more either side, are copied to `source` before it is written, and spans
// closer than r + 2 are merged, so none reads what another wrote. False when the row holds no
// change at all (and so stays as it is through every pass).
template <class Divide>
bool BoxRow(std::uint16_t* row, int n, int r, std::vector<std::uint16_t>& source) {
    const std::uint32_t width = 2u * std::uint32_t(r) + 1u;
    const Divide divide(width);
    auto sumSpan = [&](int a, int b) {  // x in [a, b]
        // source[i] is row[clamp(a - r - 1 + i)]; the window of x is source[x - a + 1 .. x - a + 2r + 1].
        const int first = a - r - 1, len = b - a + 2 * r + 3;
        source.resize(std::size_t(len));
        int i = std::min(len, std::max(0, -first));
        std::fill(source.begin(), source.begin() + i, row[0]);
        const int copied = std::max(i, std::min(len, n - first));
        std::copy(row + first + i, row + first + copied, source.begin() + i);
        std::fill(source.begin() + copied, source.end(), row[n - 1]);
        const std::uint16_t* p = source.data() - a;  // p[x + 1 .. x + 2r + 1] is x's window
        std::uint32_t sum = 0;
        for (int k = a + 1; k <= a + 2 * r + 1; ++k) sum += p[k];
        for (int x = a; x <= b; ++x) {
            row[x] = static_cast<std::uint16_t>(divide(sum + width / 2));
            sum += std::uint32_t(p[x + 2 * r + 2]) - p[x + 1];  // one add on the sum's chain (mod 2^32)
        }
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
    }
    if (any) sumSpan(spanLo, spanHi);
    return any;
}

// The last rows a column pass has seen or made, `capacity` of them by their row's number
// modulo it, with, for each chunk of columns, the first row of the run of rows equal to this
// one there: rows a..b are equal in chunk c when runStart(b, c) <= a.
class RowRing {
public:
    void Reset(int width, int capacity) {
        width_ = width;
        capacity_ = capacity;
        chunks_ = (width + kChunk - 1) / kChunk;
        rows_.resize(std::size_t(width) * capacity);
        runStart_.resize(std::size_t(chunks_) * capacity);
        kept_.assign(std::size_t(chunks_) * capacity, 0);
    }
    std::uint16_t* Row(int y) { return rows_.data() + std::size_t(y % capacity_) * width_; }
    int RunStart(int y, int c) const { return runStart_[std::size_t(y % capacity_) * chunks_ + c]; }
    int Chunks() const { return chunks_; }
    // Where a pass writing row y notes the chunks it copied from its input instead of summing
    // (zeros by default, until Written).
    std::uint8_t* Kept(int y) { return kept_.data() + std::size_t(y % capacity_) * chunks_; }
    // Row y has been written (row y - 1 still held): its runs are noted. A chunk a column pass
    // kept in rows y - 1 and y is equal in both (each copied its input's entering row, and those
    // rows are in one run), so only the others are compared.
    void Written(int y) {
        const std::uint16_t* row = Row(y);
        int* start = runStart_.data() + std::size_t(y % capacity_) * chunks_;
        const std::uint8_t* kept = Kept(y);
        const std::uint8_t* keptBefore = y > 0 ? Kept(y - 1) : kept;
        for (int c = 0; c < chunks_; ++c) {
            const int x0 = c * kChunk, n = std::min(kChunk, width_ - x0);
            const bool same = y > 0 && ((kept[c] & keptBefore[c]) || !Differs(row + x0, Row(y - 1) + x0, n));
            start[c] = same ? RunStart(y - 1, c) : y;
        }
    }

private:
    int width_ = 0, capacity_ = 1, chunks_ = 0;
    std::vector<std::uint16_t> rows_;
    std::vector<int> runStart_;
    std::vector<std::uint8_t> kept_;
};

// Row y of one box pass down the columns of `in` (rows clamp(y - r) .. clamp(y + r) held),
// with `sum` the column sums of row y - 1's window; written to `out`. A chunk whose rows from
// the one leaving the window to the one entering it are equal keeps its sums, and its output
// is that row's (noted in `kept`, one per chunk).
template <class Divide>
[[gnu::always_inline]] inline void BoxColumnsRow(RowRing& in, std::uint32_t* sum, std::uint16_t* out,
                                                 std::uint8_t* kept, int y, int width, int height, int r,
                                                 const Divide& divide) {
    const std::uint32_t size = 2u * std::uint32_t(r) + 1u;
    const int enter = std::min(y + r, height - 1);
    if (y == 0) {
        std::fill(sum, sum + width, 0u);
        for (int i = -r; i <= r; ++i) {
            const std::uint16_t* p = in.Row(std::clamp(i, 0, height - 1));
            for (int x = 0; x < width; ++x) sum[x] += p[x];
        }
        for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint16_t>(divide(sum[x] + size / 2));
        std::fill(kept, kept + in.Chunks(), std::uint8_t(0));
        return;
    }
    const int leave = std::max(y - 1 - r, 0);
    const std::uint16_t* add = in.Row(enter);
    const std::uint16_t* drop = in.Row(leave);
    // Runs of chunks that keep their sums are copied at once.
    const int chunks = in.Chunks();
    for (int c = 0; c < chunks;) {
        int e = c;
        while (e < chunks && in.RunStart(enter, e) <= leave) kept[e++] = 1;
        if (e > c) {
            const int x0 = c * kChunk, x1 = std::min(width, e * kChunk);
            std::copy(add + x0, add + x1, out + x0);
            c = e;
            continue;
        }
        const int x0 = c * kChunk, x1 = std::min(width, x0 + kChunk);
        for (int x = x0; x < x1; ++x) {
            sum[x] += add[x];
            sum[x] -= drop[x];
            out[x] = static_cast<std::uint16_t>(divide(sum[x] + size / 2));
        }
        kept[c++] = 0;
    }
}

// BoxColumnsRow as taken by a sweep: the same loop, also compiled for AVX2 lanes (twice as
// many sums and 64-bit products a step) where the processor has them.
template <class Divide>
using ColumnsRowFn = void (*)(RowRing&, std::uint32_t*, std::uint16_t*, std::uint8_t*, int, int, int, int,
                              const Divide&);

template <class Divide>
void ColumnsRowPlain(RowRing& in, std::uint32_t* sum, std::uint16_t* out, std::uint8_t* kept, int y, int width,
                     int height, int r, const Divide& divide) {
    BoxColumnsRow<Divide>(in, sum, out, kept, y, width, height, r, divide);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
template <class Divide>
[[gnu::target("avx2")]] void ColumnsRowAvx2(RowRing& in, std::uint32_t* sum, std::uint16_t* out, std::uint8_t* kept,
                                            int y, int width, int height, int r, const Divide& divide) {
    BoxColumnsRow<Divide>(in, sum, out, kept, y, width, height, r, divide);
}
#endif

template <class Divide>
ColumnsRowFn<Divide> ChosenColumnsRow() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (__builtin_cpu_supports("avx2")) return ColumnsRowAvx2<Divide>;
#endif
    return ColumnsRowPlain<Divide>;
}

// What a feather keeps between frames, so a frame allocates nothing once the size is known.
struct FeatherScratch {
    RowRing rings[3];
    std::vector<std::uint32_t> sums[3];
    std::vector<std::uint8_t> keptLast;  // the last pass's, which no ring notes
    std::vector<std::uint16_t> padded;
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
    scratch.keptLast.resize(std::size_t(scratch.rings[0].Chunks()));
    RowRing* ring = scratch.rings;
    const ColumnsRowFn<Divide> columnsRow = ChosenColumnsRow<Divide>();
    for (int t = 0; t < height + 3 * r; ++t) {
        if (t < height) {
            std::uint16_t* row = ring[0].Row(t);
            const std::uint16_t* from = alpha + std::size_t(t) * stride + x0;
            std::copy(from, from + w, row);
            if (rowPasses)
                for (int pass = 0; pass < 3 && BoxRow<Divide>(row, w, r, scratch.padded); ++pass) {
                }
            ring[0].Written(t);
        }
        for (int k = 0; k < 3; ++k) {
            const int y = t - (k + 1) * r;
            if (y < 0 || y >= height) continue;
            std::uint16_t* out = k < 2 ? ring[k + 1].Row(y) : alpha + std::size_t(y) * stride + x0;
            std::uint8_t* kept = k < 2 ? ring[k + 1].Kept(y) : scratch.keptLast.data();
            columnsRow(ring[k], scratch.sums[k].data(), out, kept, y, w, height, r, divide);
            if (k < 2) ring[k + 1].Written(y);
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
    for (int y = 0; y < height; ++y) {
        std::uint16_t* row = alpha + std::size_t(y) * width;
        for (int pass = 0; pass < 3 && BoxRow<Divide>(row, width, r, scratch.padded); ++pass) {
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
