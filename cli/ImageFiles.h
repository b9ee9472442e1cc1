// Image files in and out of host bitmaps, through OpenImageIO.
//
// Reading decodes straight into the bitmap's 16-bit RGBA storage: 8-bit v becomes v * 257,
// 16-bit is taken as stored, float and half are clamped to 0..1, scaled by 65535 and rounded
// (NaN becomes 0). Alpha is read as stored (never premultiplied on the way in); an input
// without alpha starts opaque, a grey input fills red, green and blue alike.
//
// Writing converts back the same way (16-bit v becomes round(v / 257) in 8-bit, v / 65535 in
// float and half) and keeps the metadata the input carried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Bitmap.h"
#include "OptionParsing.h"

namespace tarnwick_cli {

inline constexpr int kMaxImageSide = 65535;

// What the input was, for writing outputs alike.
struct ImageOrigin {
    std::shared_ptr<const void> spec;  // the input's OpenImageIO ImageSpec, opaque here
    Depth depth = Depth::U8;           // the input's sample depth
    bool hadAlpha = false;
    int channels = 0;
    std::string formatName;  // "png", "openexr", ...
};

struct LoadedImage {
    std::unique_ptr<Bitmap> bitmap;
    ImageOrigin origin;
};

// Settles the image library's process-wide settings for a run of `jobs` frames at once; call
// before the first frame.
void ConfigureImageLibrary(int jobs);

// Empty, with a message naming the file in *error, when the file cannot be read, is larger
// than 65535 on a side, or the bitmap cannot be made.
std::optional<LoadedImage> ReadImage(const std::string& path, std::string* error);

// Only the size, from the file's header.
bool ReadImageSize(const std::string& path, int* width, int* height, std::string* error);

// 16-bit samples to write: `channels` of them per pixel, pixels `pixelStride` samples apart,
// rows `width * pixelStride` samples apart.
struct PixelSource {
    const std::uint16_t* samples = nullptr;
    int channels = 4;
    int pixelStride = 4;
    int width = 0;
    int height = 0;
};

struct WriteOptions {
    std::optional<Depth> depth;  // empty: the input's, as far as the format stores it
    std::optional<Compression> compression;
    bool premultiplied = false;  // the samples carry premultiplied alpha
};

// The depth an output in `path`'s format gets; empty with *error when the format cannot store
// an explicitly asked depth.
std::optional<Depth> OutputDepth(const std::string& path, Depth inputDepth, std::optional<Depth> asked,
                                 std::string* error);
// Whether files with this name's extension can be written; *error says why not.
bool CheckOutputFormat(const std::string& path, std::string* error);
// Whether the format of `path` stores an alpha channel.
bool FormatStoresAlpha(const std::string& path);
// Whether the compression suits the format of `path`.
bool CheckCompression(const std::string& path, const Compression& c, std::string* error);

// Writes the samples to `path` (exactly that file) in the format that `formatPath`'s extension
// names. False with a message naming `formatPath` in *error.
bool WriteImage(const std::string& path, const std::string& formatPath, const PixelSource& pixels,
                const ImageOrigin& origin, const WriteOptions& options, std::string* error);

}  // namespace tarnwick_cli
