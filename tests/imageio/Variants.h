// The image files the cross-read table and the readers' fuzz seeds are made of: each variant a
// format, a sample type, a channel layout and the way the file is stored, with pixels that
// reach the corners of their type. Shared by the table test and the seed writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ImageIO.h"

namespace imageio_test {

struct Variant {
    const char* name;
    const char* ext;  // "tif", "png", "exr", "jpg", or a format only OpenImageIO writes
    imageio::SampleType type;
    std::vector<std::string> channels;  // names; "A" is the alpha
    const char* compression = "";       // both writers' method ("" their default)
    // How OpenImageIO stores it (our writers have one way per format).
    int tile = 0;            // tile edge, 0 for strips or scanlines
    bool planar = false;     // TIFF planar configuration
    bool bigtiff = false;
    bool associated = false;  // alpha stored premultiplied (as flagged; pixels are as given)
    int x = 0, y = 0, fullWidth = 0, fullHeight = 0;  // OpenEXR windows; fullWidth 0: the data
    bool lossless = true;
    bool oursWrites = true;  // our writer writes this variant too
};

const std::vector<Variant>& Variants();

// The variant's pixels, channel-interleaved in its own sample type.
std::vector<std::uint8_t> Pixels(const Variant& v, int width, int height);

// Writes the variant with OpenImageIO, or with our writer; false with *error.
bool WriteWithOiio(const Variant& v, const std::string& path, int width, int height, std::string* error);
bool WriteWithOurs(const Variant& v, const std::string& path, int width, int height, std::string* error);

}  // namespace imageio_test
