// The pixel readout: a frame pixel's colour in the precision its file holds (8-bit and 16-bit
// values as stored, half and float samples as stored when the reader kept them), how far it lies
// from the key's box on each channel in threshold steps (1 = 256 on the 16-bit scale) and the
// threshold that would take it in, and the alpha the matte gives it.
#pragma once

#include <QString>
#include <array>
#include <optional>

#include "Bitmap.h"
#include "outputs/ImageFiles.h"
#include "viewer/KeyBox.h"

namespace tarnwick_desktop {

// The source's red, green and blue at (x, y) as the file stores them, in its own notation:
// integers for 8-bit and 16-bit, decimals for half and float.
QString StoredColour(const Bitmap& source, const tarnwick_engine::ImageOrigin* origin, int x, int y);

// The whole readout of one pixel; `keyed` (the whole frame keyed) may be null, the alpha then
// comes from the box. (x, y) must lie in the frame.
QString DescribePixel(const Bitmap& source, const tarnwick_engine::ImageOrigin* origin, const Bitmap* keyed,
                      const std::optional<KeyBox>& box, int x, int y);

// A half-float's value.
float HalfToFloat(std::uint16_t half);

}  // namespace tarnwick_desktop
