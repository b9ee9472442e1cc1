// Feather: the matte blurred by about a Gaussian of sigma R/2, made of three box passes along
// rows and then three along columns. Each pass is a running sum, so a sample's cost does not
// depend on R; edges repeat the border pixel. Every pass rounds to 16 bits, and
// FeatherReference sums each window out in full with the same rounding, so the two agree bit
// for bit. Feather's row passes sum only where a window holds a change (a box of a flat
// stretch of backing or subject gives it back), their running sums in SIMD lanes; the column
// passes sum every column, in lanes across the row. All six go in one sweep down the frame (the
// columns in strips after the rows for wide boxes), reading and writing each row once.
#pragma once

#include <cstdint>

namespace tarnwick_refine {

// The box radius r whose three passes (width 2r + 1) come closest to sigma = R / 2; at least 1
// for any R >= 1.
int FeatherBoxRadius(int radius);

void Feather(std::uint16_t* alpha, int width, int height, int radius);
void FeatherReference(std::uint16_t* alpha, int width, int height, int radius);

}  // namespace tarnwick_refine
