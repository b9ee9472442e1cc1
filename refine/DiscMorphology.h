// Grow and shrink the matte by a disc of radius R, exactly (pixel centres within Euclidean
// distance R), at a cost that does not depend on R: a squared distance transform in linear
// time (the lower envelope of parabolas, row by row after a column pass) finds each pixel's
// distance to the nearest pixel of the other side. The matte's side is taken at half alpha.
//   grow:   a pixel within R of an opaque pixel becomes opaque;
//   shrink: a pixel within R of a transparent pixel becomes transparent.
// Other pixels keep their alpha, soft edges included. The references test every offset of the
// disc and are what the tests compare with.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnwick_refine {

// Squared distance from each pixel to the nearest pixel where `seed` is true (a large number
// where there is none).
std::vector<std::int64_t> SquaredDistances(const std::vector<std::uint8_t>& seed, int width, int height);

void Grow(std::uint16_t* alpha, int width, int height, int radius);
void Shrink(std::uint16_t* alpha, int width, int height, int radius);
void GrowReference(std::uint16_t* alpha, int width, int height, int radius);
void ShrinkReference(std::uint16_t* alpha, int width, int height, int radius);

}  // namespace tarnwick_refine
