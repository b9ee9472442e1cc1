// The pixels of a frame's outputs other than the keyed image itself, made from the keyed
// bitmap (straight alpha), the same for image files and video: the preview over a checkerboard,
// the matte, and the premultiplied colour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Bitmap.h"

namespace tarnwick_engine {

// The result over a checkerboard of 16-pixel squares, straight alpha, rounded, into `out`:
// `channels` samples a pixel, 3 (RGB) or 4 (RGBA, alpha opaque).
void PreviewPixels(const BMM_Color_64* px, int width, int height, int channels, std::uint16_t* out);

// The alpha as an opaque grey RGBA image, into `out` (4 samples a pixel).
void MatteRgba(const BMM_Color_64* px, std::size_t pixels, std::uint16_t* out);

// Colour multiplied by alpha, rounded, in place.
void Premultiply(BMM_Color_64* px, std::size_t pixels);

}  // namespace tarnwick_engine
