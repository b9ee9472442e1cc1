// Despeckle: connected regions of the matte, taken at half alpha and 8-connected, that are
// smaller than a number of pixels are turned over: opaque islands become transparent and holes
// become opaque. Regions are found with one labelling pass (union-find), whatever their shape;
// DespeckleReference floods each region one by one and is what the tests compare with.
#pragma once

#include <cstdint>

namespace tarnwick_refine {

void Despeckle(std::uint16_t* alpha, int width, int height, int minPixels);
void DespeckleReference(std::uint16_t* alpha, int width, int height, int minPixels);

}  // namespace tarnwick_refine
