/*
 * Supplies the image variants the reader tests and the seed maker share, and writes any of them to
 * a file in two independent ways. Variants gives the table, and Pixels turns an entry and a size
 * into the same sample bytes on each call. WriteWithOiio and WriteWithOurs each translate the
 * entry into their library's own spec, fetch those bytes and write them out. Because Pixels
 * depends on nothing but its arguments, a caller can compute the expected samples again instead of
 * passing them along. Both writers return false on failure.
 */
#include "Variants.h"

#include <Imath/half.h>
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace imageio_test {

using imageio::SampleType;

namespace {

OIIO::TypeDesc TypeOf(SampleType t) {
    switch (t) {
        case SampleType::U8: return OIIO::TypeDesc::UINT8;
        case SampleType::U16: return OIIO::TypeDesc::UINT16;
        case SampleType::Half: return OIIO::TypeDesc::HALF;
        case SampleType::Float: return OIIO::TypeDesc::FLOAT;
    }
    // Only a value outside the four cases reaches this.
    return OIIO::TypeDesc::UINT8;
}

// Returns the index of the first channel called A, alone or at the end of a layer name, or -1 if
// there is none. In the layered EXR entry diffuse.A gives 3. The length test keeps a bare ".A"
// without a layer from matching.
int AlphaOf(const Variant& v) {
    for (std::size_t c = 0; c < v.channels.size(); ++c)
        if (v.channels[c] == "A" || (v.channels[c].size() > 2 && v.channels[c].ends_with(".A"))) return int(c);
    return -1;
}

// Mixes the bits so that neighbouring inputs give unrelated outputs. Each step can be undone in 32
// bits, so different inputs never collide, but 0 maps to 0. Changing a constant changes the
// contents of the lossless files.
std::uint32_t Hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its
// entries stay valid. An entry's name also serves as test name and seed file name, so it must be
// unique and fit for both.
const std::vector<Variant>& Variants() {
    using S = SampleType;
    // Fields are given by position: name, extension, type, channels, compression, tile size,
    // planar, bigtiff, associated, x, y, full width, full height, lossless, and whether our writer
    // makes it. Setting a late one means spelling out those before it. PXR24 shows why lossless
    // goes by entry: it keeps half samples exactly but shortens floats to 24 bits.
    static const std::vector<Variant> all = {
        // TIFF: strips and tiles, contiguous and planar, every sample type, 1 to 5 channels.
        {"tiff_u8_rgb", "tif", S::U8, {"R", "G", "B"}, "none"},
        {"tiff_u8_grey", "tif", S::U8, {"Y"}, "lzw"},
        {"tiff_u8_grey_alpha", "tif", S::U8, {"Y", "A"}, "packbits"},
        {"tiff_u16_rgba_zip", "tif", S::U16, {"R", "G", "B", "A"}, "zip"},
        {"tiff_u16_rgba_lzw", "tif", S::U16, {"R", "G", "B", "A"}, "lzw"},
        {"tiff_u16_rgba_planar", "tif", S::U16, {"R", "G", "B", "A"}, "zip", 0, true},
        {"tiff_u16_rgba_tiles", "tif", S::U16, {"R", "G", "B", "A"}, "zip", 16},
        {"tiff_u8_rgb_tiles_planar", "tif", S::U8, {"R", "G", "B"}, "none", 16, true},
        {"tiff_u16_rgba_extra", "tif", S::U16, {"R", "G", "B", "A", "Z"}, "zip"},
        {"tiff_u16_rgba_associated", "tif", S::U16, {"R", "G", "B", "A"}, "none", 0, false, false, true},
        {"tiff_u16_rgb_bigtiff", "tif", S::U16, {"R", "G", "B"}, "none", 0, false, true},
        {"tiff_u16_grey_zstd", "tif", S::U16, {"Y"}, "zstd", 0, false, false, false, 0, 0, 0, 0, true, false},
        {"tiff_half_rgba", "tif", S::Half, {"R", "G", "B", "A"}, "none"},
        {"tiff_float_rgba_zip", "tif", S::Float, {"R", "G", "B", "A"}, "zip"},
        {"tiff_float_rgb_tiles", "tif", S::Float, {"R", "G", "B"}, "none", 16},
        // PNG: 8 and 16-bit grey, grey and alpha, RGB, RGBA.
        {"png_u8_grey", "png", S::U8, {"Y"}},
        {"png_u8_grey_alpha", "png", S::U8, {"Y", "A"}},
        {"png_u8_rgb", "png", S::U8, {"R", "G", "B"}},
        {"png_u8_rgba", "png", S::U8, {"R", "G", "B", "A"}},
        {"png_u16_grey", "png", S::U16, {"Y"}},
        {"png_u16_grey_alpha", "png", S::U16, {"Y", "A"}},
        {"png_u16_rgb", "png", S::U16, {"R", "G", "B"}},
        {"png_u16_rgba", "png", S::U16, {"R", "G", "B", "A"}},
        // OpenEXR: half and float, scanlines and tiles, windows, compressions, layers.
        {"exr_half_rgba_zip", "exr", S::Half, {"R", "G", "B", "A"}, "zip"},
        {"exr_half_rgba_none", "exr", S::Half, {"R", "G", "B", "A"}, "none"},
        {"exr_half_rgb_rle", "exr", S::Half, {"R", "G", "B"}, "rle"},
        {"exr_half_rgba_zips", "exr", S::Half, {"R", "G", "B", "A"}, "zips"},
        {"exr_half_rgba_piz", "exr", S::Half, {"R", "G", "B", "A"}, "piz"},
        {"exr_float_rgba_zip", "exr", S::Float, {"R", "G", "B", "A"}, "zip"},
        {"exr_float_rgbaz_piz", "exr", S::Float, {"R", "G", "B", "A", "Z"}, "piz"},
        {"exr_half_rgba_tiles", "exr", S::Half, {"R", "G", "B", "A"}, "zip", 16},
        {"exr_half_rgba_windows", "exr", S::Half, {"R", "G", "B", "A"}, "zip", 0, false, false, false, 7, -3, 90, 41},
        {"exr_float_rgb_tiles_windows", "exr", S::Float, {"R", "G", "B"}, "none", 16, false, false, false, -5, 4, 60, 60},
        {"exr_half_layers", "exr", S::Half, {"diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A", "spec.R", "spec.G", "spec.B"}, "zip"},
        {"exr_half_grey", "exr", S::Half, {"Y"}, "zip"},
        {"exr_half_rgba_pxr24", "exr", S::Half, {"R", "G", "B", "A"}, "pxr24"},
        {"exr_float_rgba_pxr24", "exr", S::Float, {"R", "G", "B", "A"}, "pxr24", 0, false, false, false, 0, 0, 0, 0, false},
        {"exr_half_rgba_b44", "exr", S::Half, {"R", "G", "B", "A"}, "b44", 0, false, false, false, 0, 0, 0, 0, false},
        {"exr_half_rgba_dwaa", "exr", S::Half, {"R", "G", "B", "A"}, "dwaa", 0, false, false, false, 0, 0, 0, 0, false},
        {"exr_half_rgb_dwab", "exr", S::Half, {"R", "G", "B"}, "dwab", 0, false, false, false, 0, 0, 0, 0, false},
        // JPEG: lossy, so each file is compared between the two readers only.
        {"jpeg_rgb", "jpg", S::U8, {"R", "G", "B"}, "", 0, false, false, false, 0, 0, 0, 0, false},
        {"jpeg_grey", "jpg", S::U8, {"Y"}, "", 0, false, false, false, 0, 0, 0, 0, false},
        // Formats read and written through the OpenImageIO module.
        {"bmp_u8_rgb", "bmp", S::U8, {"R", "G", "B"}},
        {"targa_u8_rgba", "tga", S::U8, {"R", "G", "B", "A"}},
        {"dpx_u16_rgb", "dpx", S::U16, {"R", "G", "B"}},
        {"tiff_int16_through_module", "tif", S::U16, {"R", "G", "B"}, "none", 0, false, false, false, 0, 0, 0, 0, true, false},
    };
    return all;
}

// Returns width * height pixels, interleaved and without padding, in the variant's own sample
// type. The special values go in the leftmost columns, so even a small image gets them.
std::vector<std::uint8_t> Pixels(const Variant& v, int width, int height) {
    const std::size_t nc = v.channels.size(), bytes = imageio::SampleBytes(v.type);
    std::vector<std::uint8_t> px(std::size_t(width) * std::size_t(height) * nc * bytes);
    // Float values beyond 0..1, negative, tiny, large, zero of both signs and infinity.
    static const float kSpecial[] = {0.0f, -0.0f, 1.0f, 0.5f, -2.25f, 1e-5f, 3.0e4f, 6.1e-5f,
                                     std::numeric_limits<float>::infinity(), 0.999f, 7.5f, 0.1f};
    const bool lossy = !v.lossless;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (std::size_t c = 0; c < nc; ++c) {
                // Counts samples, not bytes: with 4 channels and a width of 67, channel 1 of pixel
                // 2 in row 1 is (67 + 2) * 4 + 1 = 277. The cases below multiply it by the sample
                // size.
                const std::size_t i = (std::size_t(y) * width + x) * nc + c;
                // The multiplication wraps at 32 bits, which is well defined for unsigned values.
                // Adding 17 keeps sample 0 from hashing 0, which would give 0.
                std::uint32_t h = Hash(std::uint32_t(i) * 2654435761u + 17);
                // Lossy formats get smooth ramps, which they keep close to.
                if (lossy) h = std::uint32_t((x * 7 + y * 5 + int(c) * 60) % 256) * 257;
                switch (v.type) {
                    // Column 0 alternates between 0 on even rows and 255 on odd ones, so both ends
                    // of the range occur in an image of two rows or more.
                    case SampleType::U8: px[i] = std::uint8_t(x == 0 ? (y % 2 ? 255 : 0) : h >> 24 & 0xFF); break;
                    case SampleType::U16: {
                        // The cast keeps the low 16 bits after the shift, so a hash of 0x12345678
                        // gives 0x3456.
                        const std::uint16_t s = std::uint16_t(x == 0 ? (y % 2 ? 65535 : 0) : h >> 8);
                        std::memcpy(&px[i * 2], &s, 2);
                        break;
                    }
                    case SampleType::Half: {
                        // The first 12 columns take the special values, and the 12 must match the
                        // length of kSpecial. Later columns run from -1 to just under 4, as 19999
                        // / 4000 - 1 = 3.99975. On a lossy ramp, a step of 100 is 25700 after the
                        // factor 257 and becomes about 0.392.
                        float f = lossy ? float(h) / 65535.0f : x < 12 ? kSpecial[x] : float(h % 20000) / 4000.0f - 1.0f;
                        // Rounding to half happens here, before the bytes are stored, so a value
                        // such as 0.1 that half cannot hold still compares exactly later. 6.1e-5
                        // and 1e-5 land among the subnormal halves.
                        const Imath::half s(f);
                        std::memcpy(&px[i * 2], &s, 2);
                        break;
                    }
                    case SampleType::Float: {
                        // The hash spans 0 to about 4.29e9, which gives values from -2 to about
                        // 2.29.
                        float f = lossy ? float(h) / 65535.0f : x < 12 ? kSpecial[x] : float(h) / 1e9f - 2.0f;
                        std::memcpy(&px[i * 4], &f, 4);
                        break;
                    }
                }
            }
    return px;
}

bool WriteWithOiio(const Variant& v, const std::string& path, int width, int height, std::string* error) {
    const std::string name = v.name;
    // CrossReadTest.cpp tests for the same name to skip its comparison with the source, so a
    // rename has to be made in the table and in both places.
    const bool int16 = name == "tiff_int16_through_module";
    OIIO::ImageSpec spec(width, height, int(v.channels.size()), int16 ? OIIO::TypeDesc::INT16 : TypeOf(v.type));
    spec.channelnames = v.channels;
    spec.alpha_channel = AlphaOf(v);
    // Says that colour is not multiplied by alpha. Otherwise OpenImageIO would take it as
    // premultiplied and, for a format such as PNG, divide by alpha on writing, so the file would
    // not hold the samples given.
    if (spec.alpha_channel >= 0 && !v.associated) spec.attribute("oiio:UnassociatedAlpha", 1);
    // An empty string leaves the choice to the format's writer, as in the PNG entries.
    if (*v.compression) spec.attribute("compression", v.compression);
    if (v.tile) spec.tile_width = spec.tile_height = v.tile;
    if (v.planar) spec.attribute("planarconfig", "separate");
    if (v.bigtiff) spec.attribute("tiff:bigtiff", 1);
    spec.x = v.x;
    spec.y = v.y;
    // The image is placed at x, y in a display window whose corner is 0, 0. With 67 by 35 pixels
    // at 7, -3 in a 90 by 41 window, the data covers columns 7 to 73 and rows -3 to 31, so it
    // starts above the window. Without a full size, ImageSpec's default of the image's own size
    // stands.
    if (v.fullWidth > 0) {
        spec.full_x = spec.full_y = 0;
        spec.full_width = v.fullWidth;
        spec.full_height = v.fullHeight;
    }
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        *error = OIIO::geterror();
        return false;
    }
    // A tile size of 0 means scanlines. This has to be settled before open, which takes the layout
    // from the spec.
    if (v.tile && !out->supports("tiles")) spec.tile_width = spec.tile_height = 0;
    const auto px = Pixels(v, width, height);
    std::vector<std::uint8_t> converted;
    // Points into px or, for the signed variant, into converted. Both are declared at function
    // level so that they outlive the write.
    const void* data = px.data();
    OIIO::TypeDesc type = TypeOf(v.type);
    if (int16) {
        // Stored signed: the samples halved so every one is within range.
        converted.resize(px.size());
        for (std::size_t i = 0; i < px.size(); i += 2) {
            std::uint16_t s;
            std::memcpy(&s, &px[i], 2);
            // Halving brings 65535 to 32767, the largest signed 16-bit value, so no sample turns
            // negative. It drops the lowest bit, which is why the source cannot be recovered from
            // this file.
            const std::int16_t t = std::int16_t(s / 2);
            std::memcpy(&converted[i], &t, 2);
        }
        data = converted.data();
        type = OIIO::TypeDesc::INT16;
    }
    // The chain stops at the first step that fails. close is checked too, because some formats
    // write part of the file only then.
    if (!out->open(path, spec) || !out->write_image(type, data) || !out->close()) {
        *error = out->geterror();
        return false;
    }
    return true;
}

// Writes the same samples through tarnwick's own writer. The writer is looked up from the path, so
// the extension chooses the format.
bool WriteWithOurs(const Variant& v, const std::string& path, int width, int height, std::string* error) {
    auto format = imageio::FindWriter(path, error);
    if (!format) return false;
    imageio::WriteSpec spec;
    spec.format = format->name;
    spec.width = width;
    spec.height = height;
    spec.type = v.type;
    spec.channelNames = v.channels;
    spec.alphaChannel = AlphaOf(v);
    spec.associatedAlpha = v.associated;
    spec.compression = std::string(v.compression) == "zstd" ? "" : v.compression;
    spec.x = v.x;
    spec.y = v.y;
    // Handed over as they stand, zeros included, whereas WriteWithOiio sets a display window only
    // for a width above 0.
    spec.fullWidth = v.fullWidth;
    spec.fullHeight = v.fullHeight;
    auto out = imageio::CreateImage(imageio::Target{path}, spec, error);
    if (!out) return false;
    const std::size_t pixel = imageio::SampleBytes(v.type) * v.channels.size();
    // Describes px as Pixels lays it out: channels in file order, no gaps between pixels or rows.
    // For half RGBA 67 pixels wide that is 8 bytes a pixel and 536 a row.
    imageio::RowLayout layout{v.type, {}, std::ptrdiff_t(pixel), std::ptrdiff_t(pixel) * width};
    for (std::size_t c = 0; c < v.channels.size(); ++c) layout.channels.push_back(int(c));
    const auto px = Pixels(v, width, height);
    // In two calls, to cross a band.
    const int half = height / 2;
    // Rows are given as a half-open range, and the data pointer is that of the first row in the
    // call, hence the offset in the second one. A height of 35 splits into 0 to 17 and 17 to 35,
    // off the 16-row tile edge. Finish comes last, once both parts are in.
    if (!out->WriteRows(0, half, px.data(), layout) ||
        !out->WriteRows(half, height, px.data() + std::size_t(half) * std::size_t(layout.rowStride), layout) ||
        !out->Finish()) {
        *error = out->Error();
        return false;
    }
    return true;
}

}  // namespace imageio_test
