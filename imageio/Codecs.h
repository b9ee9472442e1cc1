// The codecs behind ImageIO.h, one file each, and the OpenImageIO module's entry table.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ImageIO.h"

namespace imageio::detail {

// A direct reader answers empty with *unsupported set (and *error saying what) for a variant
// of its format it leaves to OpenImageIO (a palette TIFF, a CMYK JPEG, ...).
struct OpenResult {
    std::unique_ptr<ImageReader> reader;
    bool unsupported = false;
};

OpenResult OpenTiff(const std::string& path, std::string* error);
OpenResult OpenPng(const std::string& path, std::string* error);
OpenResult OpenExr(const std::string& path, std::string* error);
OpenResult OpenJpeg(const std::string& path, std::string* error);

std::unique_ptr<ImageWriter> CreateTiff(const Target& target, const WriteSpec& spec, std::string* error);
std::unique_ptr<ImageWriter> CreatePng(const Target& target, const WriteSpec& spec, std::string* error);
std::unique_ptr<ImageWriter> CreateExr(const Target& target, const WriteSpec& spec, std::string* error);
std::unique_ptr<ImageWriter> CreateJpeg(const Target& target, const WriteSpec& spec, std::string* error);

void SetExrThreads(int threads);

// The table the OpenImageIO module exports as tarnwick_imageio_adapter(). Same compiler and
// standard library on both sides: the module is built with the rest.
inline constexpr int kAdapterAbi = 1;
struct AdapterEntry {
    int abi;
    std::unique_ptr<ImageReader> (*open)(const std::string& path, std::string* error);
    std::unique_ptr<ImageWriter> (*create)(const Target& target, const WriteSpec& spec, std::string* error);
    // The formats it writes (never the four direct ones).
    std::vector<FormatInfo> (*writers)();
    bool (*checkCompression)(const std::string& format, const std::string& method, std::optional<int> level,
                             std::string* error);
};

}  // namespace imageio::detail

extern "C" const imageio::detail::AdapterEntry* tarnwick_imageio_adapter();
