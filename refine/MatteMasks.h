// Garbage and holdout mattes on the keyed matte: a garbage matte's outside is forced
// transparent, a holdout matte's inside forced opaque, each weighted by the mask's value
// (0..65535, soft), rectangles being masks of 0 and 65535.
#pragma once

#include <cstdint>
#include <vector>

#include "host/Bitmap.h"
#include "refine/RefineSettings.h"

namespace tarnwick_refine {

// A mask of the image's size: 65535 inside the rectangle (clipped to the image), 0 outside.
std::vector<std::uint16_t> RectangleMask(const PixelRect& rect, int width, int height);

// A mask image's weights: its alpha when it has one, otherwise its luminance (Rec. 709 weights
// on the values as read).
std::vector<std::uint16_t> MaskWeights(const BMM_Color_64* pixels, std::size_t count, bool hasAlpha);

// alpha x weight, rounded.
void ApplyGarbage(std::uint16_t* alpha, const std::uint16_t* weight, std::size_t count);
// alpha + (opaque - alpha) x weight, rounded.
void ApplyHoldout(std::uint16_t* alpha, const std::uint16_t* weight, std::size_t count);

}  // namespace tarnwick_refine
