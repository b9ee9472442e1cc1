#include "refine/DifferenceMatte.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "refine/ScreenBasis.h"

namespace tarnwick_refine {
namespace {

// The backing is averaged over blocks of 8 x 8 pixels, the blocks blurred by three box passes of
// radius 4 each way (about a Gaussian of 35 pixels) and read back between block centres.
constexpr int kBlock = 8;
constexpr int kBlurRadius = 4;
// How much the frame's own backing colour weighs against what is seen nearby: as much as 2 % of
// a neighbourhood all backing.
constexpr double kPriorWeight = 0.02;
constexpr double kOpaqueLead = 0.7;      // colour difference counted opaque from here
constexpr double kOpaqueMix = 0.8;       // the mix's least alpha counted opaque from here
constexpr double kMixAllowance = 8000;   // for noise and compression in the mix's bound, 16-bit
constexpr double kChromaFrom = 0.1, kChromaTo = 0.2;
// A pixel inside the thresholds is surely backing only when its lead is at least 85 % of the
// key's at its own brightness, and at least half of its neighbours in the frame are too.
constexpr double kBackingLead = 0.85;
// Thresholds tighter than 8 (the filter's (8 << 8) | 0xFF; its own default is 2) take in too
// little of a noisy backing to estimate it from, and the test of the lead decides within them
// anyway: they count as 8.
constexpr std::int32_t kLeastThreshold = 0x08FF;
// An opaque region's texture: in two passes, a pixel whose 3 x 3 neighbourhood holds an opaque
// pixel (from 99 %) and nothing below 30 % alpha rises to opaque, reached at 50 %.
constexpr std::uint16_t kTextureOpaque = 64880;            // 0.99 x 65535, rounded up
constexpr std::uint32_t kTextureFrom = 19661, kTextureTo = 32768;  // 0.3 and 0.5 x 65535
constexpr int kTexturePasses = 2;

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The box the surely-backing test starts from: the thresholds, each at least kLeastThreshold.
KeyMatch BackingBox(const KeyMatch& key) {
    KeyMatch box = key;
    box.thrR = std::max(box.thrR, kLeastThreshold);
    box.thrG = std::max(box.thrG, kLeastThreshold);
    box.thrB = std::max(box.thrB, kLeastThreshold);
    return box;
}

// Three box passes of kBlurRadius along one axis of a grid of `planes` interleaved values, the
// window cut at the edges and divided by what it covers.
void BoxPasses(std::vector<double>& grid, int gw, int gh, int planes, bool alongRows) {
    const int n = alongRows ? gw : gh, lines = alongRows ? gh : gw;
    std::vector<double> line(std::size_t(n) * planes), sum(std::size_t(n + 1) * planes);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> double* {
            const std::size_t cell = alongRows ? std::size_t(l) * gw + i : std::size_t(i) * gw + l;
            return grid.data() + cell * planes;
        };
        for (int i = 0; i < n; ++i) std::copy(at(i), at(i) + planes, line.data() + std::size_t(i) * planes);
        for (int pass = 0; pass < 3; ++pass) {
            for (int p = 0; p < planes; ++p) sum[p] = 0;
            for (int i = 0; i < n; ++i)
                for (int p = 0; p < planes; ++p)
                    sum[std::size_t(i + 1) * planes + p] = sum[std::size_t(i) * planes + p] + line[std::size_t(i) * planes + p];
            for (int i = 0; i < n; ++i) {
                const int lo = std::max(0, i - kBlurRadius), hi = std::min(n, i + kBlurRadius + 1);
                for (int p = 0; p < planes; ++p)
                    line[std::size_t(i) * planes + p] =
                        (sum[std::size_t(hi) * planes + p] - sum[std::size_t(lo) * planes + p]) / (hi - lo);
            }
        }
        for (int i = 0; i < n; ++i) std::copy(line.data() + std::size_t(i) * planes, line.data() + std::size_t(i + 1) * planes, at(i));
    }
}

// The same passes without copies, in loops whose divisions run in SIMD lanes (one at a time they
// were most of the plate's time); each value's sums and quotient are BoxPasses's, in its order.
// Along the rows, a cell's four planes at once; down the columns, every column at once a row at
// a time, the running sums kept for the last 2 x kBlurRadius + 2 rows in `ring`.
constexpr int kPlanes = 4;
constexpr int kRingRows = 2 * kBlurRadius + 2;

// A cell's four planes as one vector (the compiler's own vector type, in whatever lanes the
// target has), so the passes along a row, whose running sums go cell after cell, still take
// them four at a time.
typedef double Planes __attribute__((vector_size(kPlanes * sizeof(double))));

[[gnu::always_inline]] inline void BoxPassesAlongLoops(double* grid, double* sum, int gw, int gh) {
    for (int l = 0; l < gh; ++l) {
        double* line = grid + std::size_t(l) * gw * kPlanes;
        for (int pass = 0; pass < 3; ++pass) {
            Planes running = {0, 0, 0, 0};
            std::memcpy(sum, &running, sizeof running);
            for (int i = 0; i < gw; ++i) {
                Planes cell;
                std::memcpy(&cell, line + i * kPlanes, sizeof cell);
                running = running + cell;
                std::memcpy(sum + (i + 1) * kPlanes, &running, sizeof running);
            }
            for (int i = 0; i < gw; ++i) {
                const int lo = std::max(0, i - kBlurRadius), hi = std::min(gw, i + kBlurRadius + 1);
                const double covered = hi - lo;
                Planes top, bottom;
                std::memcpy(&top, sum + hi * kPlanes, sizeof top);
                std::memcpy(&bottom, sum + lo * kPlanes, sizeof bottom);
                const Planes v = (top - bottom) / covered;
                std::memcpy(line + i * kPlanes, &v, sizeof v);
            }
        }
    }
}

[[gnu::always_inline]] inline void BoxPassesDownLoops(double* grid, double* ring, int gw, int gh) {
    const std::size_t across = std::size_t(gw) * kPlanes;
    auto sums = [&](int i) { return ring + std::size_t(i % kRingRows) * across; };
    for (int pass = 0; pass < 3; ++pass) {
        std::fill(ring, ring + across, 0.0);
        int next = 0;  // the running sums made so far: rows up to `next`
        for (int i = 0; i < gh; ++i) {
            const int lo = std::max(0, i - kBlurRadius), hi = std::min(gh, i + kBlurRadius + 1);
            for (; next < hi; ++next) {
                const double* s = sums(next);
                const double* g = grid + std::size_t(next) * across;
                double* to = sums(next + 1);
                for (std::size_t j = 0; j < across; ++j) to[j] = s[j] + g[j];
            }
            const double* top = sums(hi);
            const double* bottom = sums(lo);
            const double covered = hi - lo;
            double* g = grid + std::size_t(i) * across;
            for (std::size_t j = 0; j < across; ++j) g[j] = (top[j] - bottom[j]) / covered;
        }
    }
}

[[gnu::always_inline]] inline void BoxPassesBothLoops(double* grid, double* scratch, int gw, int gh) {
    BoxPassesAlongLoops(grid, scratch, gw, gh);
    BoxPassesDownLoops(grid, scratch, gw, gh);
}

using BoxPassesFn = void (*)(double*, double*, int, int);

void BoxPassesPlain(double* grid, double* scratch, int gw, int gh) { BoxPassesBothLoops(grid, scratch, gw, gh); }

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARNWICK_DIFFERENCE_X86_LANES 1
#ifdef __clang__
#define TARNWICK_DIFFERENCE_AVX512 "avx512f,avx512bw,avx512vl,avx512dq"
#else
#define TARNWICK_DIFFERENCE_AVX512 "avx512f,avx512bw,avx512vl,avx512dq,prefer-vector-width=512"
#endif
[[gnu::target("avx2")]] void BoxPassesAvx2(double* grid, double* scratch, int gw, int gh) {
    BoxPassesBothLoops(grid, scratch, gw, gh);
}
[[gnu::target(TARNWICK_DIFFERENCE_AVX512)]] void BoxPassesAvx512(double* grid, double* scratch, int gw, int gh) {
    BoxPassesBothLoops(grid, scratch, gw, gh);
}
#endif

// The widest lanes the processor has, up to `lanes`.
enum class Width { Plain, Avx2, Avx512 };
Width WidestUpTo(LightMatte::Lanes lanes) {
#ifdef TARNWICK_DIFFERENCE_X86_LANES
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    if (lanes >= LightMatte::Lanes::Avx512 && avx512) return Width::Avx512;
    if (lanes >= LightMatte::Lanes::Avx2 && avx2) return Width::Avx2;
#else
    (void)lanes;
#endif
    return Width::Plain;
}

// f(screen, turned) with both as compile-time constants, for the key's basis.
template <class F>
void WithBasis(const ScreenBasis& b, F&& f) {
    using std::integral_constant;
    switch (b.screen * 2 + int(b.turned)) {
    case 0: return f(integral_constant<int, 0>{}, std::false_type{});
    case 1: return f(integral_constant<int, 0>{}, std::true_type{});
    case 2: return f(integral_constant<int, 1>{}, std::false_type{});
    case 3: return f(integral_constant<int, 1>{}, std::true_type{});
    case 4: return f(integral_constant<int, 2>{}, std::false_type{});
    default: return f(integral_constant<int, 2>{}, std::true_type{});
    }
}

// BoxPasses along the rows and down the columns of a grid of four planes, in the widest lanes
// allowed.
void BoxPassesFast(std::vector<double>& grid, int gw, int gh, LightMatte::Lanes lanes) {
    thread_local std::vector<double> scratch;
    scratch.resize(std::max(std::size_t(gw + 1), std::size_t(kRingRows) * gw) * kPlanes);
    BoxPassesFn f = BoxPassesPlain;
#ifdef TARNWICK_DIFFERENCE_X86_LANES
    const Width w = WidestUpTo(lanes);
    if (w == Width::Avx512) f = BoxPassesAvx512;
    if (w == Width::Avx2) f = BoxPassesAvx2;
#else
    (void)lanes;
#endif
    f(grid.data(), scratch.data(), gw, gh);
}

// Where pixel i of n falls between block centres: the lower block and the weight of the upper.
void BetweenCentres(int i, int blocks, int* lower, double* weight) {
    const double g = std::clamp((i + 0.5) / kBlock - 0.5, 0.0, double(blocks - 1));
    *lower = std::min(int(g), std::max(0, blocks - 2));
    *weight = blocks > 1 ? g - *lower : 0.0;
}

// The plate's read between four blocks: along the row on both, then between them.
[[gnu::always_inline]] inline double Bilinear(double a, double b, double c, double d, double fx, double fy) {
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

}  // namespace

namespace {

// A pixel's red and blue (low and high 32 bits), or its green and a count of 1, where `in` is
// all ones (a backing pixel) and nothing where it is 0: two sums a word, carried in 32-bit halves
// that hold far more than a band's 8 rows.
[[gnu::always_inline]] inline void AddColumns(const BMM_Color_64* p, const std::uint16_t* m, int n,
                                              std::uint64_t* redBlue, std::uint64_t* greenCount) {
    constexpr std::uint64_t kHalves = 0x0000FFFF0000FFFFull;
    for (int x = 0; x < n; ++x) {
        std::uint64_t v;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, p + x, sizeof v);
        } else {
            v = std::uint64_t(p[x].r) | std::uint64_t(p[x].g) << 16 | std::uint64_t(p[x].b) << 32;
        }
        v = (v & 0x0000FFFFFFFFFFFFull) | std::uint64_t(1) << 48;  // the alpha's place counts
        v &= std::uint64_t(0) - std::uint64_t(m[x] == 0);
        redBlue[x] += v & kHalves;
        greenCount[x] += (v >> 16) & kHalves;
    }
}

using AddColumnsFn = void (*)(const BMM_Color_64*, const std::uint16_t*, int, std::uint64_t*, std::uint64_t*);

void AddColumnsPlain(const BMM_Color_64* p, const std::uint16_t* m, int n, std::uint64_t* rb, std::uint64_t* gc) {
    AddColumns(p, m, n, rb, gc);
}

#ifdef TARNWICK_DIFFERENCE_X86_LANES
[[gnu::target("avx2")]] void AddColumnsAvx2(const BMM_Color_64* p, const std::uint16_t* m, int n, std::uint64_t* rb,
                                            std::uint64_t* gc) {
    AddColumns(p, m, n, rb, gc);
}
[[gnu::target(TARNWICK_DIFFERENCE_AVX512)]] void AddColumnsAvx512(const BMM_Color_64* p, const std::uint16_t* m, int n,
                                                                 std::uint64_t* rb, std::uint64_t* gc) {
    AddColumns(p, m, n, rb, gc);
}
#endif

AddColumnsFn ChosenAddColumns() {
#ifdef TARNWICK_DIFFERENCE_X86_LANES
    const Width w = WidestUpTo(LightMatte::Lanes::Widest);
    if (w == Width::Avx512) return AddColumnsAvx512;
    if (w == Width::Avx2) return AddColumnsAvx2;
#endif
    return AddColumnsPlain;
}

}  // namespace

BackingPlate::Sums::Sums(int width, int height)
    : width_(width),
      height_(height),
      gw_((width + kBlock - 1) / kBlock),
      gh_((height + kBlock - 1) / kBlock),
      cells_(std::size_t(gw_) * gh_ * 4, 0),
      redBlue_(std::size_t(std::max(width, 0)), 0),
      greenCount_(std::size_t(std::max(width, 0)), 0) {}

// Each column's sums over a band's rows, then, at the band's last row, each block's from its
// columns: the same whole numbers as the plain constructor's, in loops without a reduction.
void BackingPlate::Sums::AddRow(int y, const BMM_Color_64* p, const std::uint16_t* m) {
    static const AddColumnsFn addColumns = ChosenAddColumns();
    // Stretches with no backing add nothing.
    constexpr int kStretch = 256;
    for (int x0 = 0; x0 < width_; x0 += kStretch) {
        const int n = std::min(kStretch, width_ - x0);
        std::uint16_t none = 0xFFFF;
        for (int i = 0; i < n; ++i) none &= m[x0 + i] != 0 ? 0xFFFF : 0;
        if (!none) addColumns(p + x0, m + x0, n, redBlue_.data() + x0, greenCount_.data() + x0);
    }
    if (y % kBlock != kBlock - 1 && y != height_ - 1) return;
    std::uint32_t* cells = cells_.data() + std::size_t(y / kBlock) * gw_ * 4;
    for (int bx = 0; bx < gw_; ++bx) {
        std::uint64_t rb = 0, gc = 0;
        for (int x = bx * kBlock, end = std::min(width_, x + kBlock); x < end; ++x) rb += redBlue_[x], gc += greenCount_[x];
        cells[bx * 4] = std::uint32_t(gc >> 32), cells[bx * 4 + 1] = std::uint32_t(rb);
        cells[bx * 4 + 2] = std::uint32_t(gc), cells[bx * 4 + 3] = std::uint32_t(rb >> 32);
    }
    std::fill(redBlue_.begin(), redBlue_.end(), 0);
    std::fill(greenCount_.begin(), greenCount_.end(), 0);
}

BackingPlate::BackingPlate(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height,
                           const KeyMatch& key) {
    const int gw = (width + kBlock - 1) / kBlock, gh = (height + kBlock - 1) / kBlock;
    // Per block: the backing pixels' count and each channel's sum, in whole numbers (exact in any
    // order), then both divided by the block's pixels, so edge blocks weigh as whole ones.
    std::vector<std::uint64_t> sums(std::size_t(gw) * gh * 4, 0);
    for (int y = 0; y < height; ++y) {
        const BMM_Color_64* p = pixels + std::size_t(y) * width;
        const std::uint16_t* m = matte + std::size_t(y) * width;
        std::uint64_t* cells = sums.data() + std::size_t(y / kBlock) * gw * 4;
        for (int bx = 0; bx < gw; ++bx) {
            std::uint64_t c = 0, r = 0, g = 0, b = 0;
            for (int x = bx * kBlock, end = std::min(width, x + kBlock); x < end; ++x) {
                const std::uint64_t in = m[x] == 0;
                c += in, r += in * p[x].r, g += in * p[x].g, b += in * p[x].b;
            }
            cells[bx * 4] += c, cells[bx * 4 + 1] += r, cells[bx * 4 + 2] += g, cells[bx * 4 + 3] += b;
        }
    }
    Build(sums, width, height, key, true, LightMatte::Lanes::Plain);
}

BackingPlate::BackingPlate(const Sums& sums, const KeyMatch& key, LightMatte::Lanes lanes) {
    Build(sums.cells_, sums.width_, sums.height_, key, false, lanes);
}

template <class Cell>
void BackingPlate::Build(const std::vector<Cell>& sums, int width, int height, const KeyMatch& key, bool plain,
                         LightMatte::Lanes lanes) {
    const int gw = gw_ = (width + kBlock - 1) / kBlock, gh = gh_ = (height + kBlock - 1) / kBlock;
    x0_.resize(std::size_t(width));
    fx_.resize(std::size_t(width));
    for (int x = 0; x < width; ++x) BetweenCentres(x, gw, &x0_[x], &fx_[x]);
    std::uint64_t seen = 0, total[3] = {0, 0, 0};
    std::vector<double> grid(sums.size());
    for (std::size_t b = 0; b < std::size_t(gw) * gh; ++b) {
        seen += sums[b * 4];
        for (int k = 0; k < 3; ++k) total[k] += sums[b * 4 + 1 + k];
        for (int k = 0; k < 4; ++k) grid[b * 4 + k] = double(sums[b * 4 + k]);
    }
    for (int by = 0; by < gh; ++by)
        for (int bx = 0; bx < gw; ++bx) {
            const int count = (std::min(width, (bx + 1) * kBlock) - bx * kBlock) *
                              (std::min(height, (by + 1) * kBlock) - by * kBlock);
            double* cell = grid.data() + (std::size_t(by) * gw + bx) * 4;
            for (int k = 0; k < 4; ++k) cell[k] /= count;
        }
    if (plain) {
        BoxPasses(grid, gw, gh, 4, true);
        BoxPasses(grid, gw, gh, 4, false);
    } else {
        BoxPassesFast(grid, gw, gh, lanes);
    }
    // The frame's own backing, or the key where none is seen.
    const double prior[3] = {seen ? double(total[0]) / double(seen) : double(key.keyR),
                             seen ? double(total[1]) / double(seen) : double(key.keyG),
                             seen ? double(total[2]) / double(seen) : double(key.keyB)};
    blocks_.resize(std::size_t(gw) * gh * 3);
    for (std::size_t b = 0; b < std::size_t(gw) * gh; ++b)
        for (int k = 0; k < 3; ++k)
            blocks_[b * 3 + k] = (grid[b * 4 + 1 + k] + kPriorWeight * prior[k]) / (grid[b * 4] + kPriorWeight);
}

void BackingPlate::At(int x, int y, double out[3]) const { RowOf(y).At(x, out); }

BackingPlate::Row BackingPlate::RowOf(int y) const {
    int y0;
    double fy;
    BetweenCentres(y, gh_, &y0, &fy);
    const int y1 = std::min(y0 + 1, gh_ - 1);
    return Row{this, &blocks_[std::size_t(y0) * gw_ * 3], &blocks_[std::size_t(y1) * gw_ * 3], fy};
}

void BackingPlate::Row::Corners(int x, const double* corner[4], double* fx) const {
    const int x0 = plate->x0_[x], x1 = std::min(x0 + 1, plate->gw_ - 1);
    corner[0] = &upper[std::size_t(x0) * 3];
    corner[1] = &upper[std::size_t(x1) * 3];
    corner[2] = &lower[std::size_t(x0) * 3];
    corner[3] = &lower[std::size_t(x1) * 3];
    *fx = plate->fx_[x];
}

void BackingPlate::Row::At(int x, double out[3]) const {
    const double* c[4];
    double fx;
    Corners(x, c, &fx);
    for (int k = 0; k < 3; ++k) out[k] = Bilinear(c[0][k], c[1][k], c[2][k], c[3][k], fx, fy);
}

double BackingPlate::LeastLead(int screen) const {
    const int o1 = (screen + 1) % 3, o2 = (screen + 2) % 3;
    double least = 1e300;
    for (std::size_t b = 0; b < blocks_.size(); b += 3)
        least = std::min(least, blocks_[b + screen] - std::max(blocks_[b + o1], blocks_[b + o2]));
    return least;
}

namespace {

// Of the pixels `alpha` holds as surely backing (0), those whose colour does not agree with the
// key's are given back (0xFFFF, keyed by the colour difference): inside the thresholds at some
// brightness, a darker subject or a darker shade of the screen's hue has far less lead than the
// key at that brightness (wide thresholds are wide in every channel, and most so next to a dark
// colour); and a pixel with fewer than half of its neighbours surely backing is a speck of
// compression or noise inside a subject, not backing.
//
// The test for one pixel and for its neighbourhood are written once, below, for the plain
// KeepBackingThatAgrees and for the fast path's rows (BackingAgreement).
struct AgreementKey {
    ScreenBasis basis;
    double K[3], kk, keyLead, lo, hi;
};

AgreementKey AgreementKeyFor(const KeyMatch& key, double lightLo, double lightHi) {
    AgreementKey a;
    a.basis = ScreenBasisFor(key.keyR, key.keyG, key.keyB);
    a.K[0] = double(key.keyR), a.K[1] = double(key.keyG), a.K[2] = double(key.keyB);
    a.kk = a.K[0] * a.K[0] + a.K[1] * a.K[1] + a.K[2] * a.K[2];
    a.keyLead = ScreenLead(a.basis, a.K);
    a.lo = lightLo, a.hi = lightHi;
    return a;
}

// The colour agrees with the key's: at its own brightness its lead is at least kBackingLead of
// the key's. A key with no lead of its own (a grey) has no hue to agree with: its box decides.
bool AgreesWithKey(const BMM_Color_64& p, const AgreementKey& a) {
    const double P[3] = {double(p.r), double(p.g), double(p.b)};
    const double* K = a.K;
    const double s = a.kk > 0 ? std::clamp((P[0] * K[0] + P[1] * K[1] + P[2] * K[2]) / a.kk, a.lo, a.hi) : a.lo;
    return a.keyLead <= 0 || 1 - ScreenLead(a.basis, P) / std::max(s * a.keyLead, 1.0) < 1 - kBackingLead;
}

// A pixel that agrees stays backing when at least half of the `seen` neighbours it has in the
// frame (`agree` of them) agree too.
[[gnu::always_inline]] inline bool StaysBacking(bool agrees, int agree, int seen) { return agrees && 2 * agree >= seen; }

void KeepBackingThatAgrees(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key, double lightLo,
                           double lightHi, std::uint16_t* alpha) {
    const AgreementKey ak = AgreementKeyFor(key, lightLo, lightHi);
    const std::size_t n = std::size_t(width) * height;
    std::vector<std::uint8_t> sure(n);
    for (std::size_t i = 0; i < n; ++i)
        if (alpha[i] == 0) sure[i] = AgreesWithKey(pixels[i], ak);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            if (alpha[i] != 0) continue;
            int seen = 0, agree = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    ++seen;
                    agree += sure[std::size_t(ny) * width + nx];
                }
            if (!StaysBacking(sure[i], agree, seen)) alpha[i] = 0xFFFF;
        }
}

// The fast path's agreement, a row at a time as the surely-backing matte is made: each row's
// pixels tested in SIMD lanes in floats, and then, one row behind, each pixel's neighbourhood
// counted from the last three rows' results. The float test decides where its result is
// further from the threshold than its rounding: the lead L (a whole number in the file's
// channels; a turned basis's, within 0.2) against kBackingLead x m, m = max(s x keyLead, 1)
// within 2^-24 x 12 of itself relatively (s and the products and sums making it, each rounding
// by 2^-24 at most, and kBackingLead's own float). The margin, 2e-6 m + 0.5, is wider than both
// together and the doubles' rounding; the pixels within it go to AgreesWithKey.
struct AgreementShortcut {
    float K[3], inv, lo, hi, keyLead, share;
    float turn[3][3];
};

// Returns whether any pixel is unsure.
template <int S, bool Turned>
[[gnu::always_inline]] inline bool AgreementBlock(const BMM_Color_64* p, const std::uint16_t* a, int n,
                                                  const AgreementShortcut& sc, std::uint8_t* agrees,
                                                  std::uint8_t* unsure) {
    constexpr int o1 = (S + 1) % 3, o2 = (S + 2) % 3;
    std::uint8_t any = 0;
    for (int i = 0; i < n; ++i) {
        std::uint32_t c[3] = {p[i].r, p[i].g, p[i].b};
        if constexpr (std::endian::native == std::endian::little) {
            std::uint64_t v;
            std::memcpy(&v, p + i, sizeof v);
            c[0] = std::uint32_t(v & 0xFFFF), c[1] = std::uint32_t((v >> 16) & 0xFFFF);
            c[2] = std::uint32_t((v >> 32) & 0xFFFF);
        }
        const float P[3] = {float(c[0]), float(c[1]), float(c[2])};
        float Pb[3] = {P[0], P[1], P[2]};
        if constexpr (Turned)
            for (int r = 0; r < 3; ++r) Pb[r] = sc.turn[r][0] * P[0] + sc.turn[r][1] * P[1] + sc.turn[r][2] * P[2];
        const float lead = Pb[S] - std::max(Pb[o1], Pb[o2]);
        const float q = (P[0] * sc.K[0] + P[1] * sc.K[1] + P[2] * sc.K[2]) * sc.inv;
        const float s = std::max(sc.lo, std::min(q, sc.hi));
        const float m = std::max(s * sc.keyLead, 1.0f);
        const float g = lead - sc.share * m, margin = 2e-6f * m + 0.5f;
        const int backing = int(a[i] == 0);
        agrees[i] = std::uint8_t(backing & int(g > margin));
        unsure[i] = std::uint8_t(backing & int(std::fabs(g) <= margin));
        any |= unsure[i];
    }
    return any != 0;
}

using AgreementFn = bool (*)(const BMM_Color_64*, const std::uint16_t*, int, const AgreementShortcut&, std::uint8_t*,
                             std::uint8_t*);

template <int S, bool Turned>
bool AgreementPlain(const BMM_Color_64* p, const std::uint16_t* a, int n, const AgreementShortcut& sc,
                    std::uint8_t* agrees, std::uint8_t* unsure) {
    return AgreementBlock<S, Turned>(p, a, n, sc, agrees, unsure);
}

#ifdef TARNWICK_DIFFERENCE_X86_LANES
template <int S, bool Turned>
[[gnu::target("avx2")]] bool AgreementAvx2(const BMM_Color_64* p, const std::uint16_t* a, int n,
                                           const AgreementShortcut& sc, std::uint8_t* agrees, std::uint8_t* unsure) {
    return AgreementBlock<S, Turned>(p, a, n, sc, agrees, unsure);
}
template <int S, bool Turned>
[[gnu::target(TARNWICK_DIFFERENCE_AVX512)]] bool AgreementAvx512(const BMM_Color_64* p, const std::uint16_t* a, int n,
                                                                const AgreementShortcut& sc, std::uint8_t* agrees,
                                                                std::uint8_t* unsure) {
    return AgreementBlock<S, Turned>(p, a, n, sc, agrees, unsure);
}
#endif

template <int S, bool Turned>
AgreementFn AgreementFor(Width w) {
#ifdef TARNWICK_DIFFERENCE_X86_LANES
    if (w == Width::Avx512) return AgreementAvx512<S, Turned>;
    if (w == Width::Avx2) return AgreementAvx2<S, Turned>;
#else
    (void)w;
#endif
    return AgreementPlain<S, Turned>;
}

// A row's backing that does not stay so given back, from the agreement of its row (`mid`) and
// the rows above and below where they are there (else `mid` again, unused). A stretch where every
// pixel of the three rows (and one either side) agrees stays as it is, and one without backing
// has nothing to give back: both are skipped 64 pixels at a time.
[[gnu::always_inline]] inline void DecideRowLoops(const std::uint8_t* up, const std::uint8_t* mid,
                                                  const std::uint8_t* down, bool hasUp, bool hasDown, int width,
                                                  std::uint16_t* alpha) {
    const int upOn = hasUp, downOn = hasDown;
    const int rows = 1 + upOn + downOn;
    constexpr int kChunk = 64;
    for (int x0 = 0; x0 < width; x0 += kChunk) {
        const int x1 = std::min(width, x0 + kChunk);
        const int from = std::max(0, x0 - 1), to = std::min(width, x1 + 1);
        std::uint8_t all = 1;
        for (int x = from; x < to; ++x) all &= up[x] & mid[x] & down[x];
        if (all) continue;
        std::uint16_t backing = 0xFFFF;
        for (int x = x0; x < x1; ++x) backing &= alpha[x];
        if (backing) continue;  // every alpha nonzero
        for (int x = x0; x < x1; ++x) {
            int agree = 0;
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx;
                if (nx < 0 || nx >= width) continue;
                agree += mid[nx] + upOn * up[nx] + downOn * down[nx];
            }
            agree -= mid[x];
            const int seen = rows * (1 + int(x > 0) + int(x + 1 < width)) - 1;
            if (alpha[x] == 0 && !StaysBacking(mid[x] != 0, agree, seen)) alpha[x] = 0xFFFF;
        }
    }
}

using DecideRowFn = void (*)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, bool, bool, int,
                             std::uint16_t*);

void DecideRowPlain(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, bool hasUp,
                    bool hasDown, int width, std::uint16_t* alpha) {
    DecideRowLoops(up, mid, down, hasUp, hasDown, width, alpha);
}

#ifdef TARNWICK_DIFFERENCE_X86_LANES
[[gnu::target("avx2")]] void DecideRowAvx2(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down,
                                           bool hasUp, bool hasDown, int width, std::uint16_t* alpha) {
    DecideRowLoops(up, mid, down, hasUp, hasDown, width, alpha);
}
[[gnu::target(TARNWICK_DIFFERENCE_AVX512)]] void DecideRowAvx512(const std::uint8_t* up, const std::uint8_t* mid,
                                                                const std::uint8_t* down, bool hasUp, bool hasDown,
                                                                int width, std::uint16_t* alpha) {
    DecideRowLoops(up, mid, down, hasUp, hasDown, width, alpha);
}
#endif

DecideRowFn DecideRowFor(Width w) {
#ifdef TARNWICK_DIFFERENCE_X86_LANES
    if (w == Width::Avx512) return DecideRowAvx512;
    if (w == Width::Avx2) return DecideRowAvx2;
#else
    (void)w;
#endif
    return DecideRowPlain;
}

class BackingAgreement {
public:
    BackingAgreement(const AgreementKey& key, int width, int height, LightMatte::Lanes lanes)
        : key_(key), width_(width), height_(height) {
        for (auto& r : rows_) r.assign(std::size_t(width), 0);
        unsure_.resize(std::size_t(width));
        sc_.K[0] = float(key.K[0]), sc_.K[1] = float(key.K[1]), sc_.K[2] = float(key.K[2]);
        sc_.inv = key.kk > 0 ? float(1.0 / key.kk) : 0.0f;
        sc_.lo = float(key.lo), sc_.hi = float(key.hi);
        sc_.keyLead = float(key.keyLead);
        sc_.share = float(kBackingLead);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) sc_.turn[r][c] = float(key.basis.turn[r][c]);
        const Width w = WidestUpTo(lanes);
        WithBasis(key.basis, [&](auto screen, auto turned) { test_ = AgreementFor<screen(), turned()>(w); });
        decide_ = DecideRowFor(w);
    }

    // Row y's pixels that agree with the key, of those `alpha` holds as backing.
    void Test(int y, const BMM_Color_64* p, const std::uint16_t* alpha) {
        std::uint8_t* agrees = rows_[y % 3].data();
        if (key_.keyLead <= 0) {
            for (int x = 0; x < width_; ++x) agrees[x] = alpha[x] == 0;
            return;
        }
        // Stretches with no backing (a subject) agree nowhere, without reading their colours.
        constexpr int kStretch = 256;
        for (int x0 = 0; x0 < width_; x0 += kStretch) {
            const int n = std::min(kStretch, width_ - x0);
            std::uint16_t none = 0xFFFF;
            for (int i = 0; i < n; ++i) none &= alpha[x0 + i] != 0 ? 0xFFFF : 0;
            if (none) {
                std::fill(agrees + x0, agrees + x0 + n, std::uint8_t(0));
                continue;
            }
            if (test_(p + x0, alpha + x0, n, sc_, agrees + x0, unsure_.data()))
                for (int i = 0; i < n; ++i)
                    if (unsure_[i]) agrees[x0 + i] = AgreesWithKey(p[x0 + i], key_);
        }
    }

    // Row y's backing that does not stay so given back; rows y - 1 .. y + 1 tested.
    void Decide(int y, std::uint16_t* alpha) {
        const std::uint8_t* mid = rows_[y % 3].data();
        const bool hasUp = y > 0, hasDown = y + 1 < height_;
        decide_(hasUp ? rows_[(y + 2) % 3].data() : mid, mid, hasDown ? rows_[(y + 1) % 3].data() : mid, hasUp,
                hasDown, width_, alpha);
    }

private:
    AgreementKey key_;
    int width_, height_;
    AgreementShortcut sc_{};
    AgreementFn test_ = nullptr;
    DecideRowFn decide_ = DecideRowFor(Width::Plain);
    std::vector<std::uint8_t> rows_[3], unsure_;
};

// The 3 x 3 minimum and maximum of a matte, cut at the frame's edges.
void MinMax3(const std::uint16_t* in, int width, int height, std::uint16_t* lo, std::uint16_t* hi) {
    std::vector<std::uint16_t> rowLo(std::size_t(width) * height), rowHi(rowLo.size());
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* r = in + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const int x0 = std::max(0, x - 1), x1 = std::min(width - 1, x + 1);
            std::uint16_t l = r[x0], h = r[x0];
            for (int k = x0 + 1; k <= x1; ++k) l = std::min(l, r[k]), h = std::max(h, r[k]);
            rowLo[std::size_t(y) * width + x] = l, rowHi[std::size_t(y) * width + x] = h;
        }
    }
    for (int y = 0; y < height; ++y) {
        const int y0 = std::max(0, y - 1), y1 = std::min(height - 1, y + 1);
        for (int x = 0; x < width; ++x) {
            std::uint16_t l = rowLo[std::size_t(y0) * width + x], h = rowHi[std::size_t(y0) * width + x];
            for (int k = y0 + 1; k <= y1; ++k)
                l = std::min(l, rowLo[std::size_t(k) * width + x]), h = std::max(h, rowHi[std::size_t(k) * width + x]);
            lo[std::size_t(y) * width + x] = l, hi[std::size_t(y) * width + x] = h;
        }
    }
}

// A pixel's alpha after a pass of the texture's fill, its 3 x 3 neighbourhood's least and
// largest alpha being lo and hi: branch-free, for the plain pass and the fast one's rows.
[[gnu::always_inline]] inline std::uint16_t TextureFilled(std::uint16_t a, std::uint16_t lo, std::uint16_t hi) {
    const bool fills = hi >= kTextureOpaque && lo > kTextureFrom;
    const std::uint32_t from = std::max<std::uint32_t>(lo, kTextureFrom) - kTextureFrom;  // 0 where it does not fill
    const std::uint32_t rise =
        lo >= kTextureTo ? 0xFFFFu : (from * 0xFFFFu + (kTextureTo - kTextureFrom) / 2) / (kTextureTo - kTextureFrom);
    return fills ? static_cast<std::uint16_t>(std::max<std::uint32_t>(a, rise)) : a;
}

// Opaque regions with a fine texture: under 4:2:0, stripes of a colour near the screen's (a shirt
// in a darker shade of its hue) lend their chroma to the cloth between them, which then reads as
// a veil would. A veil's weave, a motion blur's trail and a strand's edge each reach down towards
// the backing within a pixel or two; an opaque subject's texture does not. So a pixel whose 3 x 3
// neighbourhood holds an opaque pixel and nothing below kTextureFrom rises towards opaque.
void FillOpaqueTexture(std::uint16_t* alpha, int width, int height) {
    const std::size_t n = std::size_t(width) * height;
    std::vector<std::uint16_t> lo(n), hi(n);
    for (int pass = 0; pass < kTexturePasses; ++pass) {
        MinMax3(alpha, width, height, lo.data(), hi.data());
        for (std::size_t i = 0; i < n; ++i) alpha[i] = TextureFilled(alpha[i], lo[i], hi[i]);
    }
}

// The same a row at a time, in step with the rows being keyed: a pass makes row y from the rows
// around it as they stand and writes it back once row y + 1 is made (which still reads row y as
// it was), and only the stretches of 64 that changed. A pixel changes only if its own alpha is
// above kTextureFrom and not opaque (its neighbourhood's least is at most its own), so a stretch
// without one is not computed.
[[gnu::always_inline]] inline void TextureRowLoops(const std::uint16_t* r0, const std::uint16_t* r1,
                                                   const std::uint16_t* r2, int width, std::uint16_t* o,
                                                   std::uint8_t* changed, std::uint16_t* lo, std::uint16_t* hi) {
    const int w = width;
    constexpr int kChunk = 64;
    for (int k = 0, x0 = 0; x0 < w; ++k, x0 += kChunk) {
        const int x1 = std::min(w, x0 + kChunk);
        std::uint16_t can = 0;
        for (int x = x0; x < x1; ++x) can |= std::uint16_t((r1[x] > kTextureFrom) & (r1[x] != 0xFFFF));
        changed[k] = 0;
        if (!can) continue;
        // The columns' minimum and maximum over the three rows, from x0 - 1 to x1, the row's
        // ends repeated beyond it (which changes no minimum or maximum).
        const int from = std::max(0, x0 - 1), to = std::min(w, x1 + 1);
        std::uint16_t* __restrict l = lo + (from - (x0 - 1));
        std::uint16_t* __restrict h = hi + (from - (x0 - 1));
        for (int x = from; x < to; ++x) {
            const std::uint16_t a = r0[x], b = r1[x], c = r2[x];
            l[x - from] = std::min(std::min(a, b), c);
            h[x - from] = std::max(std::max(a, b), c);
        }
        if (x0 == 0) lo[0] = lo[1], hi[0] = hi[1];
        if (x1 == w) lo[x1 - x0 + 1] = lo[x1 - x0], hi[x1 - x0 + 1] = hi[x1 - x0];
        std::uint16_t diff = 0;
        for (int x = x0; x < x1; ++x) {
            const int i = x - x0;  // lo[i .. i + 2] are columns x - 1 .. x + 1
            o[x] = TextureFilled(r1[x], std::min(std::min(lo[i], lo[i + 1]), lo[i + 2]),
                                 std::max(std::max(hi[i], hi[i + 1]), hi[i + 2]));
            diff |= o[x] ^ r1[x];
        }
        changed[k] = diff != 0;
    }
}

using TextureRowFn = void (*)(const std::uint16_t*, const std::uint16_t*, const std::uint16_t*, int, std::uint16_t*,
                              std::uint8_t*, std::uint16_t*, std::uint16_t*);

void TextureRowPlain(const std::uint16_t* r0, const std::uint16_t* r1, const std::uint16_t* r2, int width,
                     std::uint16_t* o, std::uint8_t* changed, std::uint16_t* lo, std::uint16_t* hi) {
    TextureRowLoops(r0, r1, r2, width, o, changed, lo, hi);
}

#ifdef TARNWICK_DIFFERENCE_X86_LANES
// AVX2's and AVX-512's unsigned 16-bit minimum and maximum, which SSE2 lacks.
[[gnu::target("avx2")]] void TextureRowAvx2(const std::uint16_t* r0, const std::uint16_t* r1, const std::uint16_t* r2,
                                            int width, std::uint16_t* o, std::uint8_t* changed, std::uint16_t* lo,
                                            std::uint16_t* hi) {
    TextureRowLoops(r0, r1, r2, width, o, changed, lo, hi);
}
[[gnu::target(TARNWICK_DIFFERENCE_AVX512)]] void TextureRowAvx512(const std::uint16_t* r0, const std::uint16_t* r1,
                                                                 const std::uint16_t* r2, int width, std::uint16_t* o,
                                                                 std::uint8_t* changed, std::uint16_t* lo,
                                                                 std::uint16_t* hi) {
    TextureRowLoops(r0, r1, r2, width, o, changed, lo, hi);
}
#endif

TextureRowFn TextureRowFor(Width w) {
#ifdef TARNWICK_DIFFERENCE_X86_LANES
    if (w == Width::Avx512) return TextureRowAvx512;
    if (w == Width::Avx2) return TextureRowAvx2;
#else
    (void)w;
#endif
    return TextureRowPlain;
}

// One pass of the fill over a frame in place, fed its input a row at a time, in order.
class TexturePass {
public:
    TexturePass(std::uint16_t* alpha, int width, int height, Width lanes)
        : alpha_(alpha),
          width_(width),
          height_(height),
          chunks_((std::size_t(width) + 63) / 64),
          out_(2 * std::size_t(width)),
          lo_(64 + 2),
          hi_(64 + 2),
          changed_(2 * chunks_),
          row_(TextureRowFor(lanes)) {}
    // Row y holds its input: row y - 1 is made and row y - 2 written back.
    void Feed(int y) {
        if (y < 1) return;
        Make(y - 1);
        if (y >= 2) WriteBack(y - 2);
    }
    // Every row fed: the last made and the last two written back.
    void Finish() {
        Make(height_ - 1);
        if (height_ >= 2) WriteBack(height_ - 2);
        WriteBack(height_ - 1);
    }

private:
    std::uint16_t* Row(int y) const { return alpha_ + std::size_t(std::clamp(y, 0, height_ - 1)) * width_; }
    void Make(int y) {
        row_(Row(y - 1), Row(y), Row(y + 1), width_, out_.data() + std::size_t(y % 2) * width_,
             changed_.data() + std::size_t(y % 2) * chunks_, lo_.data(), hi_.data());
    }
    void WriteBack(int y) {
        const std::uint16_t* o = out_.data() + std::size_t(y % 2) * width_;
        const std::uint8_t* c = changed_.data() + std::size_t(y % 2) * chunks_;
        std::uint16_t* row = Row(y);
        for (std::size_t k = 0; k < chunks_; ++k)
            if (c[k]) std::copy(o + k * 64, o + std::min(std::size_t(width_), (k + 1) * 64), row + k * 64);
    }

    std::uint16_t* alpha_;
    int width_, height_;
    std::size_t chunks_;
    std::vector<std::uint16_t> out_, lo_, hi_;
    std::vector<std::uint8_t> changed_;
    TextureRowFn row_;
};

// kTexturePasses passes, each fed the rows the one before has written back.
class TextureFill {
public:
    TextureFill(std::uint16_t* alpha, int width, int height, Width lanes) : height_(height) {
        for (int p = 0; p < kTexturePasses; ++p) passes_.emplace_back(alpha, width, height, lanes);
    }
    // Row y is keyed.
    void Feed(int y) { Feed(0, y); }
    void Finish() { Finish(0); }

private:
    // Pass p's input row y is in place; the rows it writes back feed the next.
    void Feed(std::size_t p, int y) {
        if (p == passes_.size()) return;
        passes_[p].Feed(y);
        if (y >= 2) Feed(p + 1, y - 2);
    }
    void Finish(std::size_t p) {
        if (p == passes_.size()) return;
        passes_[p].Finish();
        for (int y = std::max(0, height_ - 2); y < height_; ++y) Feed(p + 1, y);
        Finish(p + 1);
    }

    int height_;
    std::vector<TexturePass> passes_;
};

// a x 65535 rounded half up: x - trunc(x) is exact for 0 <= x < 2^31, so comparing it with a
// half rounds as std::lround does.
[[gnu::always_inline]] inline std::uint16_t Rounded(double a) {
    const double x = a * 65535.0;
    const std::int32_t whole = std::int32_t(x);
    return static_cast<std::uint16_t>(whole + std::int32_t(x - double(whole) >= 0.5));
}

// The key's constants for the rule, found once per frame.
struct DifferenceKey {
    ScreenBasis basis;
    double K[3];
    double keyLength;  // |K|; 1 for a black key, whose chroma is not used
    bool chroma;       // the key has a direction to measure chroma from
};

DifferenceKey DifferenceKeyFor(const KeyMatch& key) {
    DifferenceKey k;
    k.basis = ScreenBasisFor(key.keyR, key.keyG, key.keyB);
    k.K[0] = double(key.keyR), k.K[1] = double(key.keyG), k.K[2] = double(key.keyB);
    const double length = std::sqrt(k.K[0] * k.K[0] + k.K[1] * k.K[1] + k.K[2] * k.K[2]);
    k.chroma = length > 0;
    k.keyLength = k.chroma ? length : 1.0;
    return k;
}

// The rule for one pixel P against its backing B, both in the file's channels: its alpha in
// 0..1 before rounding. S is the screen channel in the basis, Turned whether that basis is
// turned from the file's. Branch-free, so a loop over pixels runs it in SIMD lanes: the chroma
// is computed for every pixel and taken only where it applies. Each term after the colour
// difference is only taken the larger of with it, so where that is opaque the pixel is.
template <int S, bool Turned>
[[gnu::always_inline]] inline double DifferenceAlpha(const double P[3], const double B[3], const DifferenceKey& k) {
    double Pb[3] = {P[0], P[1], P[2]}, Bb[3] = {B[0], B[1], B[2]};
    if constexpr (Turned) IntoBasis(k.basis, P, Pb), IntoBasis(k.basis, B, Bb);
    constexpr int o1 = (S + 1) % 3, o2 = (S + 2) % 3;
    // The colour difference against the local backing.
    const double backingLead = std::max(Bb[S] - std::max(Bb[o1], Bb[o2]), 1.0);
    double a = Clamp01((1 - (Pb[S] - std::max(Pb[o1], Pb[o2])) / backingLead) / kOpaqueLead);
    // Darker than the backing on the screen channel: the chroma off the key's line.
    const double* K = k.K;
    const double along = (P[0] * K[0] + P[1] * K[1] + P[2] * K[2]) / k.keyLength;
    double off = 0;
    for (int c = 0; c < 3; ++c) off += (P[c] - along * K[c] / k.keyLength) * (P[c] - along * K[c] / k.keyLength);
    const double chroma = std::sqrt(off) / std::max(along, 1.0);
    const double withChroma = std::max(a, Clamp01((chroma - kChromaFrom) / (kChromaTo - kChromaFrom)));
    a = ((Pb[S] < Bb[S]) & k.chroma) ? withChroma : a;
    // The least alpha of a mix with the backing.
    double mix = (Bb[S] - Pb[S] - kMixAllowance) / std::max(Bb[S], 1.0);
    for (int c = 0; c < 3; ++c) mix = std::max(mix, (P[c] - B[c] - kMixAllowance) / std::max(65535.0 - B[c], 1.0));
    return std::max(a, Clamp01(mix / kOpaqueMix));
}

// The reference: every pixel `alpha` does not hold surely backing (0) keyed by the rule, one by
// one, against the plate read where it is.
template <int S, bool Turned>
void KeyPixelByPixel(const BMM_Color_64* pixels, int width, int height, const BackingPlate& plate,
                     const DifferenceKey& k, std::uint16_t* alpha) {
    for (int y = 0; y < height; ++y) {
        const BackingPlate::Row plateRow = plate.RowOf(y);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            if (alpha[i] == 0) continue;  // surely backing
            const double P[3] = {double(pixels[i].r), double(pixels[i].g), double(pixels[i].b)};
            double B[3];
            plateRow.At(x, B);
            alpha[i] = Rounded(DifferenceAlpha<S, Turned>(P, B, k));
        }
    }
}

// The fast path keys the pixels of a row no shortcut settles a block at a time: their colours
// and the plate's four blocks around each gathered into arrays, then the rule run over them in a
// loop the compiler gives SIMD lanes.
constexpr int kOpenBlock = 128;

struct OpenPixels {
    int n = 0;
    double fy = 0;
    double P[3][kOpenBlock];
    double corner[4][3][kOpenBlock];
    double fx[kOpenBlock];
    std::uint16_t out[kOpenBlock];
};

template <int S, bool Turned>
[[gnu::always_inline]] inline void KeyOpenBlock(OpenPixels& o, const DifferenceKey& k) {
    const double fy = o.fy;
    for (int i = 0; i < o.n; ++i) {
        const double P[3] = {o.P[0][i], o.P[1][i], o.P[2][i]};
        double B[3];
        for (int c = 0; c < 3; ++c)
            B[c] = Bilinear(o.corner[0][c][i], o.corner[1][c][i], o.corner[2][c][i], o.corner[3][c][i], o.fx[i], fy);
        o.out[i] = Rounded(DifferenceAlpha<S, Turned>(P, B, k));
    }
}

using OpenBlockFn = void (*)(OpenPixels&, const DifferenceKey&);

template <int S, bool Turned>
void KeyOpenPlain(OpenPixels& o, const DifferenceKey& k) {
    KeyOpenBlock<S, Turned>(o, k);
}

#ifdef TARNWICK_DIFFERENCE_X86_LANES
// The same loop for AVX2's four doubles and AVX-512's eight, where the processor has them. No
// FMA: every product and sum rounds on its own, as in the reference.
template <int S, bool Turned>
[[gnu::target("avx2")]] void KeyOpenAvx2(OpenPixels& o, const DifferenceKey& k) {
    KeyOpenBlock<S, Turned>(o, k);
}
template <int S, bool Turned>
[[gnu::target(TARNWICK_DIFFERENCE_AVX512)]] void KeyOpenAvx512(OpenPixels& o, const DifferenceKey& k) {
    KeyOpenBlock<S, Turned>(o, k);
}
#endif

template <int S, bool Turned>
OpenBlockFn KeyOpenFor(LightMatte::Lanes lanes) {
#ifdef TARNWICK_DIFFERENCE_X86_LANES
    const Width w = WidestUpTo(lanes);
    if (w == Width::Avx512) return KeyOpenAvx512<S, Turned>;
    if (w == Width::Avx2) return KeyOpenAvx2<S, Turned>;
#else
    (void)lanes;
#endif
    return KeyOpenPlain<S, Turned>;
}

// Channel c of a pixel read as one 64-bit word (the compiler then loads whole pixels into its
// lanes instead of gathering 16-bit channels).
template <int C>
[[gnu::always_inline]] inline std::int32_t Channel(const BMM_Color_64& p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t v;
        std::memcpy(&v, &p, sizeof v);
        return std::int32_t((v >> (16 * C)) & 0xFFFF);
    } else {
        return C == 0 ? p.r : C == 1 ? p.g : p.b;
    }
}

// Which of a stretch's n pixels (at most kOpenChunk) the opaque shortcut below does not settle:
// not surely backing and leading by more than `opaqueLead`; returns whether any. Whole numbers,
// in the widest lanes allowed (the plain build's SSE2 has no 32-bit maximum).
constexpr int kOpenChunk = 64;

template <int S>
[[gnu::always_inline]] inline bool OpenFlagsLoop(const BMM_Color_64* p, const std::uint16_t* a, int n,
                                                 std::int32_t opaqueLead, std::uint16_t* flag) {
    constexpr int o1 = (S + 1) % 3, o2 = (S + 2) % 3;
    std::uint16_t anyOpen = 0;
    for (int i = 0; i < n; ++i) {
        const BMM_Color_64& px = p[i];
        const std::int32_t lead = Channel<S>(px) - std::max(Channel<o1>(px), Channel<o2>(px));
        flag[i] = std::uint16_t(int(a[i] != 0) & int(lead > opaqueLead));
        anyOpen |= flag[i];
    }
    return anyOpen != 0;
}

using OpenFlagsFn = bool (*)(const BMM_Color_64*, const std::uint16_t*, int, std::int32_t, std::uint16_t*);

template <int S>
bool OpenFlagsPlain(const BMM_Color_64* p, const std::uint16_t* a, int n, std::int32_t opaqueLead, std::uint16_t* flag) {
    return OpenFlagsLoop<S>(p, a, n, opaqueLead, flag);
}

#ifdef TARNWICK_DIFFERENCE_X86_LANES
template <int S>
[[gnu::target("avx2")]] bool OpenFlagsAvx2(const BMM_Color_64* p, const std::uint16_t* a, int n,
                                           std::int32_t opaqueLead, std::uint16_t* flag) {
    return OpenFlagsLoop<S>(p, a, n, opaqueLead, flag);
}
template <int S>
[[gnu::target(TARNWICK_DIFFERENCE_AVX512)]] bool OpenFlagsAvx512(const BMM_Color_64* p, const std::uint16_t* a, int n,
                                                                std::int32_t opaqueLead, std::uint16_t* flag) {
    return OpenFlagsLoop<S>(p, a, n, opaqueLead, flag);
}
#endif

template <int S>
OpenFlagsFn OpenFlagsFor(LightMatte::Lanes lanes) {
#ifdef TARNWICK_DIFFERENCE_X86_LANES
    const Width w = WidestUpTo(lanes);
    if (w == Width::Avx512) return OpenFlagsAvx512<S>;
    if (w == Width::Avx2) return OpenFlagsAvx2<S>;
#else
    (void)lanes;
#endif
    return OpenFlagsPlain<S>;
}

// The fast path: the pixels `alpha` holds as surely backing (0) skipped 64 at a time; of the
// rest (0xFFFF, as the hard box leaves them), those whose screen lead is at most `opaqueLead`
// left opaque (below); the others keyed by the rule in blocks.
//
// The opaque shortcut, for a basis that is not turned: a pixel's lead L (a whole number) at most
// 0 gives a colour difference of at least 1 / 0.7 whatever the backing. Up to T > 0, with every
// backing leading by at least `least` (the plate's least block lead less its rounding), L / lead
// (B) <= T / least <= 0.2997, so the colour difference is above 1.0004 before clamping: opaque,
// as the rule's other terms are only taken the larger of with it.
template <int S, bool Turned>
void KeyInRows(const BMM_Color_64* pixels, int width, int height, const BackingPlate& plate, const DifferenceKey& k,
               LightMatte::Lanes lanes, std::uint16_t* alpha, TextureFill& texture) {
    std::int32_t opaqueLead = -65536;  // no shortcut in a turned basis
    if constexpr (!Turned) {
        const double least = std::max(plate.LeastLead(S) - 1e-6, 1.0);
        opaqueLead = std::int32_t(std::floor(std::min(least, 65535.0) * (1 - kOpaqueLead) * 0.999));
    }
    const OpenBlockFn keyOpen = KeyOpenFor<S, Turned>(lanes);
    const OpenFlagsFn openFlags = OpenFlagsFor<S>(lanes);
    std::vector<int> open(std::size_t(width) + kOpenChunk);
    OpenPixels block;
    for (int y = 0; y < height; ++y) {
        const BMM_Color_64* p = pixels + std::size_t(y) * width;
        std::uint16_t* a = alpha + std::size_t(y) * width;
        int n = 0;
        for (int x0 = 0; x0 < width; x0 += kOpenChunk) {
            const int m = std::min(kOpenChunk, width - x0);
            std::uint16_t any = 0;
            for (int i = 0; i < m; ++i) any |= a[x0 + i];
            if (!any) continue;
            std::uint16_t flag[kOpenChunk];
            if (!openFlags(p + x0, a + x0, m, opaqueLead, flag)) continue;
            for (int i = 0; i < m; ++i) {
                open[std::size_t(n)] = x0 + i;
                n += flag[i];
            }
        }
        if (n == 0) {
            texture.Feed(y);
            continue;
        }
        const BackingPlate::Row plateRow = plate.RowOf(y);
        block.fy = plateRow.fy;
        for (int b0 = 0; b0 < n; b0 += kOpenBlock) {
            block.n = std::min(kOpenBlock, n - b0);
            for (int i = 0; i < block.n; ++i) {
                const int x = open[std::size_t(b0 + i)];
                block.P[0][i] = double(p[x].r), block.P[1][i] = double(p[x].g), block.P[2][i] = double(p[x].b);
                const double* c[4];
                plateRow.Corners(x, c, &block.fx[i]);
                for (int q = 0; q < 4; ++q)
                    for (int ch = 0; ch < 3; ++ch) block.corner[q][ch][i] = c[q][ch];
            }
            keyOpen(block, k);
            for (int i = 0; i < block.n; ++i) a[open[std::size_t(b0 + i)]] = block.out[i];
        }
        texture.Feed(y);
    }
    texture.Finish();
}

}  // namespace

std::uint16_t RoundAlpha(double a) { return Rounded(a); }

std::vector<std::uint16_t> DifferenceMatte(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                           double lightLo, double lightHi) {
    std::vector<std::uint16_t> alpha(std::size_t(width) * height);
    DifferenceMatteInto(pixels, width, height, key, lightLo, lightHi, alpha.data());
    return alpha;
}

void DifferenceMatteInto(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key, double lightLo,
                         double lightHi, std::uint16_t* alpha, LightMatte::Lanes lanes) {
    if (width <= 0 || height <= 0) return;
    // What is surely backing: the light-following box, hard (0 or 0xFFFF), kept where the colour
    // and its neighbours agree (decided a row behind, once the row below is tested); the
    // backing's sums gathered from each row once it is decided. Then each row keyed, and the
    // texture filled a few rows behind.
    const LightMatte sure(BackingBox(key), 0, lightLo, lightHi, lanes);
    BackingAgreement agreement(AgreementKeyFor(key, lightLo, lightHi), width, height, lanes);
    BackingPlate::Sums sums(width, height);
    for (int t = 0; t <= height; ++t) {
        if (t < height) {
            const BMM_Color_64* row = pixels + std::size_t(t) * width;
            std::uint16_t* a = alpha + std::size_t(t) * width;
            sure.Row(row, width, a);
            agreement.Test(t, row, a);
        }
        if (t == 0) continue;
        const int y = t - 1;  // its neighbours below tested: decided, and summed if it stays backing
        agreement.Decide(y, alpha + std::size_t(y) * width);
        sums.AddRow(y, pixels + std::size_t(y) * width, alpha + std::size_t(y) * width);
    }
    const BackingPlate plate(sums, key, lanes);
    const DifferenceKey k = DifferenceKeyFor(key);
    TextureFill texture(alpha, width, height, WidestUpTo(lanes));
    WithBasis(k.basis, [&](auto screen, auto turned) {
        KeyInRows<screen(), turned()>(pixels, width, height, plate, k, lanes, alpha, texture);
    });
}

void KeepBackingThatAgreesReference(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                    double lightLo, double lightHi, std::uint16_t* alpha) {
    KeepBackingThatAgrees(pixels, width, height, key, lightLo, lightHi, alpha);
}

void KeepBackingThatAgreesInRows(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                 double lightLo, double lightHi, std::uint16_t* alpha, LightMatte::Lanes lanes) {
    if (width <= 0 || height <= 0) return;
    BackingAgreement agreement(AgreementKeyFor(key, lightLo, lightHi), width, height, lanes);
    for (int t = 0; t <= height; ++t) {
        if (t < height) agreement.Test(t, pixels + std::size_t(t) * width, alpha + std::size_t(t) * width);
        if (t > 0) agreement.Decide(t - 1, alpha + std::size_t(t - 1) * width);
    }
}

void FillOpaqueTextureReference(std::uint16_t* alpha, int width, int height) {
    FillOpaqueTexture(alpha, width, height);
}

void FillOpaqueTextureInRows(std::uint16_t* alpha, int width, int height, LightMatte::Lanes lanes) {
    if (width <= 0 || height <= 0) return;
    TextureFill texture(alpha, width, height, WidestUpTo(lanes));
    for (int y = 0; y < height; ++y) texture.Feed(y);
    texture.Finish();
}

std::vector<std::uint16_t> DifferenceMatteReference(const BMM_Color_64* pixels, int width, int height,
                                                    const KeyMatch& key, double lightLo, double lightHi) {
    std::vector<std::uint16_t> alpha(std::size_t(width) * height);
    if (alpha.empty()) return alpha;
    for (int y = 0; y < height; ++y)
        LightMatteRowReference(pixels + std::size_t(y) * width, width, BackingBox(key), 0, lightLo, lightHi,
                               alpha.data() + std::size_t(y) * width);
    KeepBackingThatAgrees(pixels, width, height, key, lightLo, lightHi, alpha.data());
    const BackingPlate plate(pixels, alpha.data(), width, height, key);
    const DifferenceKey k = DifferenceKeyFor(key);
    WithBasis(k.basis, [&](auto screen, auto turned) {
        KeyPixelByPixel<screen(), turned()>(pixels, width, height, plate, k, alpha.data());
    });
    FillOpaqueTexture(alpha.data(), width, height);
    return alpha;
}

}  // namespace tarnwick_refine
