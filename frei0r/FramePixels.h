// frei0r's frames and the plug-in's pixels. A frei0r RGBA8888 frame is width x height pixels of
// four bytes, red, green, blue, alpha in memory order, rows without gaps; the plug-in works on
// 16-bit RGBA. Bytes convert as the tool converts 8-bit files: v is v x 257, and a 16-bit s
// goes back as (2s + 257) / 514, the nearest byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Bitmap.h"

namespace tarnwick_frei0r {

void FrameToPixels(const std::uint32_t* frame, std::size_t count, BMM_Color_64* pixels);

// The key's output: the frame's own colour bytes with the pass's alpha (the tool's key keeps a
// file's colour as stored and writes only the alpha). `frame` and `out` may be the same memory.
void ColourWithPassAlpha(const std::uint32_t* frame, const BMM_Color_64* pixels, std::size_t count,
                         std::uint32_t* out);

// The composite's output: every channel of the pass's result.
void PixelsToFrame(const BMM_Color_64* pixels, std::size_t count, std::uint32_t* out);

}  // namespace tarnwick_frei0r
