// The few Exif fields tarnwick carries (orientation, resolution and the common texts), read from
// and written to the TIFF-structured block JPEG's APP1 and PNG's eXIf hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ImageIO.h"

namespace imageio::detail {

// Adds what the block's first directory says to *m (leaving what is already there). Damaged
// blocks add what could be read before the damage.
void ReadExif(const std::uint8_t* data, std::size_t size, Metadata* m);

// A little-endian block with the fields of `m` that Exif holds; empty when there are none.
std::vector<std::uint8_t> MakeExif(const Metadata& m);

}  // namespace imageio::detail
