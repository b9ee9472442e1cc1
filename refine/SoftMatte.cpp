#include "refine/SoftMatte.h"

#include <algorithm>
#include <cmath>

namespace tarnwick_refine {
namespace {

// Thresholds outside -65536..65537 behave as those ends do (never / always a match), so the
// excess stays within 32 bits.
std::int32_t ClampThreshold(std::int32_t t) { return std::clamp<std::int32_t>(t, -65536, 65537); }

std::int32_t Ramp(int softness) { return softness > 0 ? softness * 256 : 1; }

}  // namespace

std::int32_t BoxExcess(const BMM_Color_64& p, const KeyMatch& k) {
    const std::int32_t e[3] = {AbsDiff(p.r, k.keyR) - ClampThreshold(k.thrR) + 1,
                               AbsDiff(p.g, k.keyG) - ClampThreshold(k.thrG) + 1,
                               AbsDiff(p.b, k.keyB) - ClampThreshold(k.thrB) + 1};
    return std::max({0, e[0], e[1], e[2]});
}

std::uint16_t AlphaForExcess(std::int64_t excess, int softness) {
    if (excess <= 0) return 0;
    const std::int64_t ramp = Ramp(softness);
    if (excess >= ramp) return 0xFFFF;
    return static_cast<std::uint16_t>((excess * 0xFFFF + ramp / 2) / ramp);
}

void SoftMatteRow(const BMM_Color_64* row, int width, const KeyMatch& k, int softness, std::uint16_t* alpha) {
    const std::int32_t tr = ClampThreshold(k.thrR) - 1, tg = ClampThreshold(k.thrG) - 1,
                       tb = ClampThreshold(k.thrB) - 1;
    const std::uint32_t ramp = static_cast<std::uint32_t>(Ramp(softness));
    if (ramp == 1) {
        for (int x = 0; x < width; ++x) {
            const std::int32_t e = std::max({AbsDiff(row[x].r, k.keyR) - tr, AbsDiff(row[x].g, k.keyG) - tg,
                                             AbsDiff(row[x].b, k.keyB) - tb});
            alpha[x] = static_cast<std::uint16_t>(e > 0 ? 0xFFFF : 0);
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const std::int32_t e = std::max({0, AbsDiff(row[x].r, k.keyR) - tr, AbsDiff(row[x].g, k.keyG) - tg,
                                         AbsDiff(row[x].b, k.keyB) - tb});
        // At most 65280 x 65535 + 32640, within 32 unsigned bits.
        const std::uint32_t held = std::min(static_cast<std::uint32_t>(e), ramp);
        alpha[x] = static_cast<std::uint16_t>((held * 0xFFFFu + ramp / 2) / ramp);
    }
}

void SoftMatteRowReference(const BMM_Color_64* row, int width, const KeyMatch& k, int softness,
                           std::uint16_t* alpha) {
    for (int x = 0; x < width; ++x) {
        if (softness == 0) {
            alpha[x] = MatchesKey(row[x], k) ? 0 : 0xFFFF;
            continue;
        }
        const std::int32_t p[3] = {row[x].r, row[x].g, row[x].b};
        const std::int32_t key[3] = {k.keyR, k.keyG, k.keyB};
        const std::int32_t thr[3] = {k.thrR, k.thrG, k.thrB};
        std::int64_t excess = 0;
        for (int c = 0; c < 3; ++c) {
            const std::int64_t d = std::abs(p[c] - key[c]);
            if (d >= thr[c]) excess = std::max<std::int64_t>(excess, d - thr[c] + 1);
        }
        const std::int64_t ramp = softness * 256;
        alpha[x] = excess >= ramp ? 0xFFFF : static_cast<std::uint16_t>((excess * 65535 + ramp / 2) / ramp);
    }
}

double LightExcess(const BMM_Color_64& p, const KeyMatch& k, double lo, double hi) {
    const double P[3] = {double(p.r), double(p.g), double(p.b)};
    const double K[3] = {double(k.keyR), double(k.keyG), double(k.keyB)};
    // Each channel's excess is |P - sK| - M, with M = threshold - 1.
    const double M[3] = {double(ClampThreshold(k.thrR) - 1), double(ClampThreshold(k.thrG) - 1),
                         double(ClampThreshold(k.thrB) - 1)};
    auto at = [&](double s) {
        double e = 0;
        for (int c = 0; c < 3; ++c) e = std::max(e, std::fabs(P[c] - s * K[c]) - M[c]);
        return e;
    };
    double best = std::min(at(lo), at(hi));
    // Channel c's falling line P_c - M_c - K_c s meets channel d's rising line K_d s - P_d - M_d.
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d) {
            const double slope = K[c] + K[d];
            if (slope <= 0) continue;
            const double s = std::clamp((P[c] + P[d] - M[c] + M[d]) / slope, lo, hi);
            best = std::min(best, at(s));
        }
    return best;
}

void LightMatteRow(const BMM_Color_64* row, int width, const KeyMatch& k, int softness, double lo, double hi,
                   std::uint16_t* alpha) {
    if (lo == 1.0 && hi == 1.0) return SoftMatteRow(row, width, k, softness, alpha);
    const double ramp = Ramp(softness);
    const double K[3] = {double(k.keyR), double(k.keyG), double(k.keyB)};
    const double M[3] = {double(ClampThreshold(k.thrR) - 1), double(ClampThreshold(k.thrG) - 1),
                         double(ClampThreshold(k.thrB) - 1)};
    const double kk = K[0] * K[0] + K[1] * K[1] + K[2] * K[2];
    const bool hard = softness == 0, soft = !hard;
    const double near[3][2] = {{lo * K[0], hi * K[0]}, {lo * K[1], hi * K[1]}, {lo * K[2], hi * K[2]}};
    // The two bounds of the reference's shortcuts for a block of pixels at once, in a loop without
    // branches (so it runs in SIMD lanes); then each pixel is decided from them as there.
    constexpr int kBlock = 256;
    double belowOf[kBlock], fitOf[kBlock];
    for (int x0 = 0; x0 < width; x0 += kBlock) {
        const int n = std::min(kBlock, width - x0);
        const BMM_Color_64* p = row + x0;
        for (int i = 0; i < n; ++i) {
            // The reference's clamps as a min and a max: the same values for the finite numbers here.
            const double P0 = p[i].r, P1 = p[i].g, P2 = p[i].b;
            const double q = (P0 * K[0] + P1 * K[1] + P2 * K[2]) / kk;
            // With a black key q is 0 / 0, and the min and max of a NaN give lo, as the reference.
            const double s = std::max(lo, std::min(q, hi));
            const double below = std::max(
                std::max(0.0, std::fabs(P0 - std::max(near[0][0], std::min(P0, near[0][1]))) - M[0]),
                std::max(std::fabs(P1 - std::max(near[1][0], std::min(P1, near[1][1]))) - M[1],
                         std::fabs(P2 - std::max(near[2][0], std::min(P2, near[2][1]))) - M[2]));
            const double fit = std::max(std::max(0.0, std::fabs(P0 - s * K[0]) - M[0]),
                                        std::max(std::fabs(P1 - s * K[1]) - M[1], std::fabs(P2 - s * K[2]) - M[2]));
            belowOf[i] = below;
            fitOf[i] = fit;
        }
        for (int i = 0; i < n; ++i) {
            const double below = belowOf[i];
            if (below >= ramp && (soft || below > 0)) {
                alpha[x0 + i] = 0xFFFF;
                continue;
            }
            if (fitOf[i] <= 0) {
                alpha[x0 + i] = 0;
                continue;
            }
            const double e = LightExcess(p[i], k, lo, hi);
            if (e <= 0) {
                alpha[x0 + i] = 0;
            } else if (hard || e >= ramp) {
                alpha[x0 + i] = 0xFFFF;
            } else {
                alpha[x0 + i] = static_cast<std::uint16_t>(std::floor(e * 65535.0 / ramp + 0.5));
            }
        }
    }
}

void LightMatteRowReference(const BMM_Color_64* row, int width, const KeyMatch& k, int softness, double lo, double hi,
                            std::uint16_t* alpha) {
    if (lo == 1.0 && hi == 1.0) return SoftMatteRow(row, width, k, softness, alpha);
    const double ramp = Ramp(softness);
    const double K[3] = {double(k.keyR), double(k.keyG), double(k.keyB)};
    const double M[3] = {double(ClampThreshold(k.thrR) - 1), double(ClampThreshold(k.thrG) - 1),
                         double(ClampThreshold(k.thrB) - 1)};
    const double kk = K[0] * K[0] + K[1] * K[1] + K[2] * K[2];
    for (int x = 0; x < width; ++x) {
        const double P[3] = {double(row[x].r), double(row[x].g), double(row[x].b)};
        // Two exact shortcuts before the full search. Each channel's own smallest excess over the
        // range bounds the answer from below: at or past the ramp the pixel is opaque. And the
        // excess at the brightness that best fits the key is an upper bound: at 0 it matches.
        double below = 0, fit = 0;
        const double s = kk > 0 ? std::clamp((P[0] * K[0] + P[1] * K[1] + P[2] * K[2]) / kk, lo, hi) : lo;
        for (int c = 0; c < 3; ++c) {
            const double near = std::clamp(P[c], lo * K[c], hi * K[c]);
            below = std::max(below, std::fabs(P[c] - near) - M[c]);
            fit = std::max(fit, std::fabs(P[c] - s * K[c]) - M[c]);
        }
        if (below >= ramp && (softness > 0 || below > 0)) {
            alpha[x] = 0xFFFF;
            continue;
        }
        if (fit <= 0) {
            alpha[x] = 0;
            continue;
        }
        const double e = LightExcess(row[x], k, lo, hi);
        if (e <= 0) {
            alpha[x] = 0;
        } else if (softness == 0 || e >= ramp) {
            alpha[x] = 0xFFFF;
        } else {
            alpha[x] = static_cast<std::uint16_t>(std::floor(e * 65535.0 / ramp + 0.5));
        }
    }
}

}  // namespace tarnwick_refine
