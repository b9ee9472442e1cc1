// The row loops, vectorised. A pixel is four 16-bit lanes, so a vector of 2 or 4 pixels is
// keyed with lane-wise compares and no branch:
//   - |v - key| < thr on a channel is the same as v lying in key-thr+1 .. key+thr-1, cut to
//     0..65535 (empty when thr <= 0), so each lane is one range test, and the alpha lane's
//     range is the rule's keep range;
//   - unsigned 16-bit compares are signed compares after flipping the top bit of both sides,
//     which every x86-64 processor has;
//   - a pixel's three colour tests are folded into its alpha lane with two shifts.
// With GCC or Clang on x86-64 the loop also exists for AVX2, chosen at run time; with other
// compilers (or TARNWICK_STANDARD_CPP_ONLY, which builds as they would) the plain loop runs. Whatever the width, the row's last few pixels go through the plain loop.
#include "kernels/KeyKernels.h"

#include <algorithm>
#include <cstring>

namespace {

// ---- One pixel at a time: the definition every vector loop reproduces -----------------------

inline WORD KeyedAlpha(const BMM_Color_64& p, const AlphaRule& rule) {
    const std::int32_t a = p.a;
    const auto keep = static_cast<WORD>(
        -(static_cast<std::int32_t>(a >= rule.keepLo) & static_cast<std::int32_t>(a <= rule.keepHi)));
    // matchAlpha for a match, its complement otherwise.
    const auto keyed = static_cast<WORD>(rule.matchAlpha ^ (MatchesKey(p, rule.key) - 1));
    return static_cast<WORD>((a & keep) | (keyed & ~keep));
}

void RekeyPlain(BMM_Color_64* row, int from, int width, const AlphaRule& rule) {
    for (int j = from; j < width; ++j) row[j].a = KeyedAlpha(row[j], rule);
}

void CompositePlain(BMM_Color_64* row, const BMM_Color_64* foreground, int from, int width,
                    const KeyMatch& key) {
    for (int j = from; j < width; ++j) {
        const BMM_Color_64& f = foreground[j];
        BMM_Color_64& p = row[j];
        const auto keep = static_cast<WORD>(-MatchesKey(f, key));  // 0xFFFF: keep the row's pixel
        const auto take = static_cast<WORD>(~keep);
        p.r = static_cast<WORD>((p.r & keep) | (f.r & take));
        p.g = static_cast<WORD>((p.g & keep) | (f.g & take));
        p.b = static_cast<WORD>((p.b & keep) | (f.b & take));
        p.a = static_cast<WORD>((p.a & keep) | (f.a & take));
    }
}

}  // namespace

#if defined(__GNUC__) && !defined(TARNWICK_STANDARD_CPP_ONLY)  // GCC and Clang: vector extensions

namespace {

// The inclusive range a 16-bit value must lie in, given the signed test |v - key| < thr;
// lo > hi when nothing can.
struct Range {
    std::int64_t lo, hi;
};

Range Cut(std::int64_t lo, std::int64_t hi) {
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, 0xFFFF);
    return lo <= hi ? Range{lo, hi} : Range{kKeepNoneLo, kKeepNoneHi};
}

Range MatchRange(std::int32_t key, std::int32_t thr) {
    return Cut(std::int64_t{key} - thr + 1, std::int64_t{key} + thr - 1);
}

constexpr Range kAnyValue{0, 0xFFFF};

// A range as a signed lane bound after flipping the top bit.
std::int16_t Flipped(std::int64_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v) ^ 0x8000u);
}

// The four lanes of a pixel: r, g, b, a.
struct PixelRanges {
    Range lane[4];
};

PixelRanges RangesFor(const KeyMatch& k, Range alpha) {
    return {{MatchRange(k.keyR, k.thrR), MatchRange(k.keyG, k.thrG), MatchRange(k.keyB, k.thrB),
             alpha}};
}

template <int Bytes>
struct Vec {
    typedef std::int16_t S16 __attribute__((vector_size(Bytes)));
    typedef std::uint16_t U16 __attribute__((vector_size(Bytes)));
    typedef std::uint64_t U64 __attribute__((vector_size(Bytes)));
    static constexpr int kPixels = Bytes / 8;
};

// Lane bounds and masks for one pass over a row, repeated for every pixel of the vector.
template <int Bytes>
struct Bounds {
    using V = Vec<Bytes>;
    typename V::S16 lo, hi;
    typename V::U16 flip;

    [[gnu::always_inline]] explicit Bounds(const PixelRanges& r) {
        for (int i = 0; i < V::kPixels * 4; ++i) {
            lo[i] = Flipped(r.lane[i % 4].lo);
            hi[i] = Flipped(r.lane[i % 4].hi);
            flip[i] = 0x8000u;
        }
    }

    // All ones in every lane of v whose value lies outside its range. (Vectors go by reference:
    // a 32-byte vector by value would change the calling convention between the two widths.)
    [[gnu::always_inline]] void Outside(const typename V::U64& v, typename V::U64& out) const {
        const auto s = reinterpret_cast<typename V::S16>(reinterpret_cast<typename V::U16>(v) ^ flip);
        out = reinterpret_cast<typename V::U64>((lo > s) | (s > hi));
    }
};

template <int Bytes>
[[gnu::always_inline]] inline int RekeyVectors(BMM_Color_64* row, int width, const AlphaRule& rule) {
    using V = Vec<Bytes>;
    const Bounds<Bytes> bounds(RangesFor(rule.key, Cut(rule.keepLo, rule.keepHi)));
    const typename V::U64 colour = typename V::U64{} + 0x0000FFFFFFFFFFFFu;
    const typename V::U64 alpha = ~colour;
    const typename V::U64 matchAlpha = typename V::U64{} + (std::uint64_t{rule.matchAlpha} << 48);

    int j = 0;
    for (; j + V::kPixels <= width; j += V::kPixels) {
        typename V::U64 v;
        std::memcpy(&v, row + j, sizeof v);
        typename V::U64 outside;
        bounds.Outside(v, outside);
        // Alpha lane: all ones when any colour lane is outside, that is when there is no match.
        typename V::U64 miss = outside & colour;
        miss |= miss << 16;
        miss |= miss << 32;
        const typename V::U64 keyed = miss ^ matchAlpha;
        // Alpha lane: all ones when the alpha lies outside the keep range.
        const typename V::U64 replace = outside & alpha;
        const typename V::U64 out = v ^ ((v ^ keyed) & replace);
        std::memcpy(row + j, &out, sizeof out);
    }
    return j;
}

template <int Bytes>
[[gnu::always_inline]] inline int CompositeVectors(BMM_Color_64* row, const BMM_Color_64* foreground,
                                                   int width, const KeyMatch& key) {
    using V = Vec<Bytes>;
    const Bounds<Bytes> bounds(RangesFor(key, kAnyValue));
    int j = 0;
    for (; j + V::kPixels <= width; j += V::kPixels) {
        typename V::U64 f, p;
        std::memcpy(&f, foreground + j, sizeof f);
        std::memcpy(&p, row + j, sizeof p);
        typename V::U64 outside;
        bounds.Outside(f, outside);
        // All ones over the whole pixel when the foreground does not match: take it.
        typename V::U64 take;
        if constexpr (Bytes == 16) {
            // Without SSE4.1 a 64-bit compare is done a lane at a time; spread each lane's
            // miss over its pixel with shifts instead.
            take = outside | (outside << 16) | (outside >> 16);
            take |= (take << 32) | (take >> 32);
        } else {
            take = reinterpret_cast<typename V::U64>(outside != 0);
        }
        const typename V::U64 out = p ^ ((p ^ f) & take);
        std::memcpy(row + j, &out, sizeof out);
    }
    return j;
}

// TARNWICK_BASELINE_ROWS_ONLY builds without the AVX2 loop, so that a test run on a processor
// that has AVX2 can still exercise the baseline one.
#if defined(__x86_64__) && !defined(TARNWICK_BASELINE_ROWS_ONLY)
#define TARNWICK_AVX2_ROWS 1

[[gnu::target("avx2")]] int RekeyAvx2(BMM_Color_64* row, int width, const AlphaRule& rule) {
    return RekeyVectors<32>(row, width, rule);
}

[[gnu::target("avx2")]] int CompositeAvx2(BMM_Color_64* row, const BMM_Color_64* foreground,
                                          int width, const KeyMatch& key) {
    return CompositeVectors<32>(row, foreground, width, key);
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

}  // namespace

void RekeyAlphaRow(BMM_Color_64* row, int width, const AlphaRule& rule) {
    int done;
#if defined(TARNWICK_AVX2_ROWS)
    if (HasAvx2())
        done = RekeyAvx2(row, width, rule);
    else
#endif
        done = RekeyVectors<16>(row, width, rule);
    RekeyPlain(row, done, width, rule);
}

void CompositeKeyedRow(BMM_Color_64* row, const BMM_Color_64* foreground, int width,
                       const KeyMatch& key) {
    int done;
#if defined(TARNWICK_AVX2_ROWS)
    if (HasAvx2())
        done = CompositeAvx2(row, foreground, width, key);
    else
#endif
        done = CompositeVectors<16>(row, foreground, width, key);
    CompositePlain(row, foreground, done, width, key);
}

#else  // other compilers: the plain loops

void RekeyAlphaRow(BMM_Color_64* row, int width, const AlphaRule& rule) {
    RekeyPlain(row, 0, width, rule);
}

void CompositeKeyedRow(BMM_Color_64* row, const BMM_Color_64* foreground, int width,
                       const KeyMatch& key) {
    CompositePlain(row, foreground, 0, width, key);
}

#endif
