// Choosing the key from a frame: the average of a square around a pixel (what --pick X,Y:R and
// the viewer's 3, 5 and 9 pixel picks take), and an estimate of the backing's colour for
// --auto-key. Both answer bytes, as the filter's dialog swatch shows a key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "host/Bitmap.h"

namespace tarnwick_refine {

// The mean of the (2R + 1)^2 square centred on x, y (clipped to the frame), each channel's
// 16-bit mean rounded and then its high byte. Empty when x, y lies outside the frame.
std::optional<std::array<int, 3>> AverageKey(const BMM_Color_64* pixels, int width, int height, int x, int y,
                                             int radius);

// The backing's colour: of the channels, the one that leads the other two by at least an eighth
// of full scale in the most pixels is the screen; the key is the per-channel median of those
// pixels. Empty when no pixel leads so (no coloured backing in the frame).
std::optional<std::array<int, 3>> EstimateBackingKey(const BMM_Color_64* pixels, int width, int height);

}  // namespace tarnwick_refine
