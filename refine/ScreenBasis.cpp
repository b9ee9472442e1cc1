#include "refine/ScreenBasis.h"

#include <algorithm>
#include <cmath>

namespace tarnwick_refine {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A colour's hue as the angle of its part off the grey axis, in degrees: red 0, green 120,
// blue 240 (-120).
double HueDegrees(double r, double g, double b) {
    return std::atan2((g - b) * std::sqrt(3.0) / 2.0, r - (g + b) / 2.0) * 180.0 / kPi;
}

}  // namespace

ScreenBasis ScreenBasisFor(std::int32_t keyR, std::int32_t keyG, std::int32_t keyB) {
    ScreenBasis b;
    b.screen = keyG >= keyR && keyG >= keyB ? 1 : (keyB >= keyR ? 2 : 0);
    if (keyR == keyG && keyG == keyB) return b;  // a grey key has no hue to turn
    const double hue = HueDegrees(keyR, keyG, keyB);
    // The nearest primary by hue, and how far the key is from it (within -180..180).
    int nearest = 0;
    double off = 360;
    for (int c = 0; c < 3; ++c) {
        double d = std::remainder(c * 120.0 - hue, 360.0);
        if (std::fabs(d) < std::fabs(off)) nearest = c, off = d;
    }
    if (std::fabs(off) <= kNearPrimaryDegrees) return b;
    b.screen = nearest;
    b.turned = true;
    // A turn by `off` about the grey axis n = (1,1,1)/sqrt(3) (Rodrigues); +120 degrees takes
    // red to green and green to blue, as hue runs.
    const double t = off * kPi / 180.0, c = std::cos(t), s = std::sin(t) / std::sqrt(3.0), k = (1 - c) / 3.0;
    const double m[3][3] = {{c + k, k - s, k + s}, {k + s, c + k, k - s}, {k - s, k + s, c + k}};
    std::copy(&m[0][0], &m[0][0] + 9, &b.turn[0][0]);
    return b;
}

double ScreenLead(const ScreenBasis& b, const double rgb[3]) {
    double v[3];
    if (b.turned) {
        IntoBasis(b, rgb, v);
    } else {
        v[0] = rgb[0], v[1] = rgb[1], v[2] = rgb[2];
    }
    const int s = b.screen;
    return v[s] - std::max(v[(s + 1) % 3], v[(s + 2) % 3]);
}

}  // namespace tarnwick_refine
