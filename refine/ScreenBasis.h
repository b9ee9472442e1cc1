// The screen's channel, as despill and the colour-difference key see it. A key near a primary
// (within kNearPrimaryDegrees of red, green or blue in hue) is that primary's channel, as it
// stands. A key between primaries (a cyan or yellow-green screen) is seen in a basis turned about
// the grey axis until its hue lies on the nearest primary: the colours are turned, that channel
// is the screen, and what despill does there is turned back. Greys stay greys under the turn.
#pragma once

#include <cstdint>

namespace tarnwick_refine {

constexpr double kNearPrimaryDegrees = 20.0;

struct ScreenBasis {
    int screen = 1;       // 0 red, 1 green, 2 blue: in the turned basis when `turned`
    bool turned = false;  // false: the file's own channels
    double turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // into the basis; its transpose turns back
};

// The basis for a key colour (16-bit channels).
ScreenBasis ScreenBasisFor(std::int32_t keyR, std::int32_t keyG, std::int32_t keyB);

// `in` turned into the basis (out[c] = sum of turn[c][i] x in[i]), and back again. Inline, so a
// loop over pixels that turns each one can run in SIMD lanes.
inline void IntoBasis(const ScreenBasis& b, const double in[3], double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = b.turn[r][0] * in[0] + b.turn[r][1] * in[1] + b.turn[r][2] * in[2];
}
inline void OutOfBasis(const ScreenBasis& b, const double in[3], double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = b.turn[0][r] * in[0] + b.turn[1][r] * in[1] + b.turn[2][r] * in[2];
}

// The screen channel's lead over the larger of the other two, in the basis: the colour
// difference a keyer of this kind measures.
double ScreenLead(const ScreenBasis& b, const double rgb[3]);

}  // namespace tarnwick_refine
