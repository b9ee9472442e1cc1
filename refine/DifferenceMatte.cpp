#include "refine/DifferenceMatte.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "refine/ScreenBasis.h"
#include "refine/SoftMatte.h"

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

// Where pixel i of n falls between block centres: the lower block and the weight of the upper.
void BetweenCentres(int i, int blocks, int* lower, double* weight) {
    const double g = std::clamp((i + 0.5) / kBlock - 0.5, 0.0, double(blocks - 1));
    *lower = std::min(int(g), std::max(0, blocks - 2));
    *weight = blocks > 1 ? g - *lower : 0.0;
}

}  // namespace

BackingPlate::BackingPlate(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height,
                           const KeyMatch& key)
    : gw_((width + kBlock - 1) / kBlock), gh_((height + kBlock - 1) / kBlock), x0_(width), fx_(width) {
    const int gw = gw_, gh = gh_;
    for (int x = 0; x < width; ++x) BetweenCentres(x, gw, &x0_[x], &fx_[x]);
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
                const std::uint64_t in = m[x] == 0;  // branch-free: the loop vectorises
                c += in, r += in * p[x].r, g += in * p[x].g, b += in * p[x].b;
            }
            cells[bx * 4] += c, cells[bx * 4 + 1] += r, cells[bx * 4 + 2] += g, cells[bx * 4 + 3] += b;
        }
    }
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
    BoxPasses(grid, gw, gh, 4, true);
    BoxPasses(grid, gw, gh, 4, false);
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

void BackingPlate::Row::At(int x, double out[3]) const {
    const int x0 = plate->x0_[x], x1 = std::min(x0 + 1, plate->gw_ - 1);
    const double fx = plate->fx_[x];
    const double* a = &upper[std::size_t(x0) * 3];
    const double* b = &upper[std::size_t(x1) * 3];
    const double* c = &lower[std::size_t(x0) * 3];
    const double* d = &lower[std::size_t(x1) * 3];
    for (int k = 0; k < 3; ++k) out[k] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
}

std::vector<std::uint16_t> DifferenceMatte(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                           double lightLo, double lightHi) {
    std::vector<std::uint16_t> alpha(std::size_t(width) * height);
    DifferenceMatteInto(pixels, width, height, key, lightLo, lightHi, alpha.data());
    return alpha;
}

namespace {

// Of the pixels `alpha` holds as surely backing (0), those whose colour does not agree with the
// key's are given back (0xFFFF, keyed by the colour difference): inside the thresholds at some
// brightness, a darker subject or a darker shade of the screen's hue has far less lead than the
// key at that brightness (wide thresholds are wide in every channel, and most so next to a dark
// colour); and a pixel with fewer than half of its neighbours surely backing is a speck of
// compression or noise inside a subject, not backing.
void KeepBackingThatAgrees(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key, double lightLo,
                           double lightHi, std::uint16_t* alpha) {
    const ScreenBasis basis = ScreenBasisFor(key.keyR, key.keyG, key.keyB);
    const double K[3] = {double(key.keyR), double(key.keyG), double(key.keyB)};
    const double kk = K[0] * K[0] + K[1] * K[1] + K[2] * K[2];
    const double keyLead = ScreenLead(basis, K);
    const int sc = basis.screen, o1 = (sc + 1) % 3, o2 = (sc + 2) % 3;
    const auto& t = basis.turn;
    // Row y's verdicts (1: surely backing) into `out`. ScreenLead is written out so the loop has
    // no call in it; the same doubles.
    const auto verdicts = [&](int y, std::uint8_t* out) {
        const BMM_Color_64* p = pixels + std::size_t(y) * width;
        const std::uint16_t* a = alpha + std::size_t(y) * width;
        // A key with no lead of its own (a grey) has no hue to agree with: its box decides.
        if (keyLead <= 0) {
            for (int x = 0; x < width; ++x) out[x] = a[x] == 0;
            return;
        }
        // Every pixel of the row is tested, branch-free so the loop vectorises, and the test is
        // kept where the box said backing.
        const auto test = [&](const BMM_Color_64& px, bool turned) {
            const double P[3] = {double(px.r), double(px.g), double(px.b)};
            const double s = kk > 0 ? std::clamp((P[0] * K[0] + P[1] * K[1] + P[2] * K[2]) / kk, lightLo, lightHi) : lightLo;
            double v[3] = {P[0], P[1], P[2]};
            if (turned)
                for (int r = 0; r < 3; ++r) v[r] = t[r][0] * P[0] + t[r][1] * P[1] + t[r][2] * P[2];
            const double lead = v[sc] - std::max(v[o1], v[o2]);
            return 1 - lead / std::max(s * keyLead, 1.0) < 1 - kBackingLead;
        };
        if (basis.turned) {
            for (int x = 0; x < width; ++x) out[x] = (a[x] == 0) & test(p[x], true);
        } else {
            for (int x = 0; x < width; ++x) out[x] = (a[x] == 0) & test(p[x], false);
        }
    };
    // Three rows of verdicts in turn: row y needs its neighbours' before its own alpha changes.
    std::vector<std::uint8_t> ring(std::size_t(3) * width);
    const auto row = [&](int y) { return ring.data() + std::size_t(y % 3) * width; };
    verdicts(0, row(0));
    if (height > 1) verdicts(1, row(1));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* mid = row(y);
        const std::uint8_t* up = y > 0 ? row(y - 1) : nullptr;
        const std::uint8_t* down = y + 1 < height ? row(y + 1) : nullptr;
        std::uint16_t* a = alpha + std::size_t(y) * width;
        // At least half of the neighbours within the frame: 4 of 8 inside.
        const auto edge = [&](int x) {
            int seen = 0, agree = 0;
            for (const std::uint8_t* r : {up, mid, down}) {
                if (!r) continue;
                for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                    if (r == mid && nx == x) continue;
                    ++seen, agree += r[nx];
                }
            }
            return mid[x] && 2 * agree >= seen;
        };
        if (!up || !down || width < 3) {
            for (int x = 0; x < width; ++x)
                if (a[x] == 0 && !edge(x)) a[x] = 0xFFFF;
        } else {
            for (int x : {0, width - 1})
                if (a[x] == 0 && !edge(x)) a[x] = 0xFFFF;
            for (int x = 1; x < width - 1; ++x) {
                const int agree =
                    up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + mid[x + 1] + down[x - 1] + down[x] + down[x + 1];
                const bool sure = mid[x] && agree >= 4;
                a[x] = a[x] == 0 && !sure ? 0xFFFF : a[x];
            }
        }
        if (y + 2 < height) verdicts(y + 2, row(y + 2));  // into the row before y's, done with
    }
}

// The least and the most of a row over the pixel and its two neighbours, cut at its ends.
void RowMinMax3(const std::uint16_t* __restrict r, int width, std::uint16_t* __restrict lo, std::uint16_t* __restrict hi) {
    if (width == 1) {
        lo[0] = hi[0] = r[0];
        return;
    }
    lo[0] = std::min(r[0], r[1]), hi[0] = std::max(r[0], r[1]);
    for (int x = 1; x < width - 1; ++x) {
        lo[x] = std::min(std::min(r[x - 1], r[x]), r[x + 1]);
        hi[x] = std::max(std::max(r[x - 1], r[x]), r[x + 1]);
    }
    lo[width - 1] = std::min(r[width - 2], r[width - 1]), hi[width - 1] = std::max(r[width - 2], r[width - 1]);
}

// Opaque regions with a fine texture: under 4:2:0, stripes of a colour near the screen's (a shirt
// in a darker shade of its hue) lend their chroma to the cloth between them, which then reads as
// a veil would. A veil's weave, a motion blur's trail and a strand's edge each reach down towards
// the backing within a pixel or two; an opaque subject's texture does not. So a pixel whose 3 x 3
// neighbourhood holds an opaque pixel and nothing below kTextureFrom rises towards opaque. Each
// pass reads the matte as the pass before left it: the rows' 3-wide least and most are kept for
// three rows at a time, taken before a row is changed.
void FillOpaqueTexture(std::uint16_t* alpha, int width, int height) {
    std::vector<std::uint16_t> ringLo(std::size_t(3) * width), ringHi(ringLo.size()), lo(width), hi(width);
    const auto slot = [&](std::vector<std::uint16_t>& v, int y) { return v.data() + std::size_t(y % 3) * width; };
    const auto enter = [&](int y) { RowMinMax3(alpha + std::size_t(y) * width, width, slot(ringLo, y), slot(ringHi, y)); };
    for (int pass = 0; pass < kTexturePasses; ++pass) {
        enter(0);
        if (height > 1) enter(1);
        for (int y = 0; y < height; ++y) {
            const int y0 = std::max(0, y - 1), y2 = std::min(height - 1, y + 1);
            const std::uint16_t *l0 = slot(ringLo, y0), *l1 = slot(ringLo, y), *l2 = slot(ringLo, y2);
            const std::uint16_t *h0 = slot(ringHi, y0), *h1 = slot(ringHi, y), *h2 = slot(ringHi, y2);
            for (int x = 0; x < width; ++x) {
                lo[x] = std::min(std::min(l0[x], l1[x]), l2[x]);
                hi[x] = std::max(std::max(h0[x], h1[x]), h2[x]);
            }
            std::uint16_t* a = alpha + std::size_t(y) * width;
            for (int x = 0; x < width; ++x) {
                if (hi[x] < kTextureOpaque || lo[x] <= kTextureFrom || a[x] == 0xFFFF) continue;
                const std::uint32_t rise =
                    lo[x] >= kTextureTo ? 0xFFFFu
                                        : ((lo[x] - kTextureFrom) * 0xFFFFu + (kTextureTo - kTextureFrom) / 2) /
                                              (kTextureTo - kTextureFrom);
                a[x] = static_cast<std::uint16_t>(std::max<std::uint32_t>(a[x], rise));
            }
            if (y + 2 < height) enter(y + 2);  // into the row before y's, done with
        }
    }
}

// The plain references of the two above, over whole frames, which tests/refine compares them with.
void KeepBackingThatAgreesReference(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                    double lightLo, double lightHi, std::uint16_t* alpha) {
    const ScreenBasis basis = ScreenBasisFor(key.keyR, key.keyG, key.keyB);
    const double K[3] = {double(key.keyR), double(key.keyG), double(key.keyB)};
    const double kk = K[0] * K[0] + K[1] * K[1] + K[2] * K[2];
    const double keyLead = ScreenLead(basis, K);
    const std::size_t n = std::size_t(width) * height;
    std::vector<std::uint8_t> sure(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (alpha[i] != 0) continue;
        const double P[3] = {double(pixels[i].r), double(pixels[i].g), double(pixels[i].b)};
        const double s = kk > 0 ? std::clamp((P[0] * K[0] + P[1] * K[1] + P[2] * K[2]) / kk, lightLo, lightHi) : lightLo;
        sure[i] = keyLead <= 0 || 1 - ScreenLead(basis, P) / std::max(s * keyLead, 1.0) < 1 - kBackingLead;
    }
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
            if (!sure[i] || 2 * agree < seen) alpha[i] = 0xFFFF;
        }
}

void FillOpaqueTextureReference(std::uint16_t* alpha, int width, int height) {
    for (int pass = 0; pass < kTexturePasses; ++pass) {
        const std::vector<std::uint16_t> before(alpha, alpha + std::size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t lo = 0xFFFF, hi = 0;
                for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
                    for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                        lo = std::min<std::uint32_t>(lo, before[std::size_t(ny) * width + nx]);
                        hi = std::max<std::uint32_t>(hi, before[std::size_t(ny) * width + nx]);
                    }
                if (hi < kTextureOpaque || lo <= kTextureFrom) continue;
                const std::uint32_t rise = lo >= kTextureTo ? 0xFFFFu
                                                            : ((lo - kTextureFrom) * 0xFFFFu + (kTextureTo - kTextureFrom) / 2) /
                                                                  (kTextureTo - kTextureFrom);
                std::uint16_t& a = alpha[std::size_t(y) * width + x];
                a = static_cast<std::uint16_t>(std::max<std::uint32_t>(a, rise));
            }
    }
}

// Every pixel `alpha` does not hold surely backing (0) keyed against the backing's estimate.
// `plain`: by the references of the neighbourhood steps.
void KeyByDifference(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key, double lightLo,
                     double lightHi, std::uint16_t* alpha, bool plain) {
    if (plain) {
        KeepBackingThatAgreesReference(pixels, width, height, key, lightLo, lightHi, alpha);
    } else {
        KeepBackingThatAgrees(pixels, width, height, key, lightLo, lightHi, alpha);
    }
    const BackingPlate plate(pixels, alpha, width, height, key);
    const ScreenBasis basis = ScreenBasisFor(key.keyR, key.keyG, key.keyB);
    const int s = basis.screen;
    const double K[3] = {double(key.keyR), double(key.keyG), double(key.keyB)};
    const double keyLength = std::sqrt(K[0] * K[0] + K[1] * K[1] + K[2] * K[2]);
    // Row by row, so a pixel's place and its row of the plate come without a division each.
    for (int y = 0; y < height; ++y) {
        const BackingPlate::Row plateRow = plate.RowOf(y);
        for (int x = 0; x < width; ++x) {
        const std::size_t i = std::size_t(y) * width + x;
        if (alpha[i] == 0) continue;  // surely backing
        const double P[3] = {double(pixels[i].r), double(pixels[i].g), double(pixels[i].b)};
        double B[3];
        plateRow.At(x, B);
        // The colours as the basis sees them (the file's own channels for a key near a primary).
        double Pb[3] = {P[0], P[1], P[2]}, Bb[3] = {B[0], B[1], B[2]};
        if (basis.turned) IntoBasis(basis, P, Pb), IntoBasis(basis, B, Bb);
        // The colour difference against the local backing.
        const int o1 = (s + 1) % 3, o2 = (s + 2) % 3;
        const double backingLead = std::max(Bb[s] - std::max(Bb[o1], Bb[o2]), 1.0);
        double a = Clamp01((1 - (Pb[s] - std::max(Pb[o1], Pb[o2])) / backingLead) / kOpaqueLead);
        // Opaque by the colour difference alone (the subject's own colours): the other terms can
        // only be taken the larger of with it, and it is already the most there is.
        if (a >= 1.0) {
            alpha[i] = 0xFFFF;
            continue;
        }
        if (Pb[s] < Bb[s] && keyLength > 0) {
            const double along = (P[0] * K[0] + P[1] * K[1] + P[2] * K[2]) / keyLength;
            double off = 0;
            for (int c = 0; c < 3; ++c) off += (P[c] - along * K[c] / keyLength) * (P[c] - along * K[c] / keyLength);
            const double chroma = std::sqrt(off) / std::max(along, 1.0);
            a = std::max(a, Clamp01((chroma - kChromaFrom) / (kChromaTo - kChromaFrom)));
        }
        double mix = (Bb[s] - Pb[s] - kMixAllowance) / std::max(Bb[s], 1.0);
        for (int c = 0; c < 3; ++c) mix = std::max(mix, (P[c] - B[c] - kMixAllowance) / std::max(65535.0 - B[c], 1.0));
        a = std::max(a, Clamp01(mix / kOpaqueMix));
        alpha[i] = static_cast<std::uint16_t>(std::lround(a * 65535.0));
        }
    }
    if (plain) {
        FillOpaqueTextureReference(alpha, width, height);
    } else {
        FillOpaqueTexture(alpha, width, height);
    }
}

}  // namespace

namespace {

// The box the surely-backing test starts from: the thresholds, each at least kLeastThreshold.
KeyMatch BackingBox(const KeyMatch& key) {
    KeyMatch box = key;
    box.thrR = std::max(box.thrR, kLeastThreshold);
    box.thrG = std::max(box.thrG, kLeastThreshold);
    box.thrB = std::max(box.thrB, kLeastThreshold);
    return box;
}

}  // namespace

void DifferenceMatteInto(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key, double lightLo,
                         double lightHi, std::uint16_t* alpha) {
    // What is surely backing: the light-following box, hard.
    const LightMatte sure(BackingBox(key), 0, lightLo, lightHi);
    for (int y = 0; y < height; ++y) sure.Row(pixels + std::size_t(y) * width, width, alpha + std::size_t(y) * width);
    KeyByDifference(pixels, width, height, key, lightLo, lightHi, alpha, false);
}

std::vector<std::uint16_t> DifferenceMatteReference(const BMM_Color_64* pixels, int width, int height,
                                                    const KeyMatch& key, double lightLo, double lightHi) {
    std::vector<std::uint16_t> alpha(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        LightMatteRowReference(pixels + std::size_t(y) * width, width, BackingBox(key), 0, lightLo, lightHi,
                               alpha.data() + std::size_t(y) * width);
    KeyByDifference(pixels, width, height, key, lightLo, lightHi, alpha.data(), true);
    return alpha;
}

}  // namespace tarnwick_refine
