// Image files for the Python module, through tarnwick's own image I/O (imageio/): the same
// readers and writers, conversions and messages as the command line's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ImageIO.h"

namespace tarnwick_python {

// What read gives: the file's colour channels (1 grey or 3 RGB) and its alpha if it has one, as
// 8-bit, 16-bit or float (half and float files) samples.
struct FileShape {
    int width = 0;
    int height = 0;
    std::vector<int> channels;  // the file's channels, in the order of the array's
    imageio::SampleType type = imageio::SampleType::U8;
};

// Opens `path` and says what read will give. Null with *error naming the file.
std::unique_ptr<imageio::ImageReader> OpenForArray(const std::string& path, FileShape* shape, std::string* error);

// Reads every row into `into` (rows of width x channels samples of shape.type, no gaps).
bool ReadAll(imageio::ImageReader& reader, const FileShape& shape, void* into, std::string* error);

struct WriteRequest {
    std::string path;
    int width = 0;
    int height = 0;
    int channels = 0;
    imageio::SampleType type = imageio::SampleType::U8;  // of the samples handed over
    std::optional<std::string> depth;                    // "8", "16", "half", "float"
    std::optional<std::string> compression;
    const void* data = nullptr;
    std::ptrdiff_t pixelStride = 0;
    std::ptrdiff_t rowStride = 0;
};

// Writes the file (the caller writes to a temporary name and renames). False with *error
// naming the file; *usage tells a wrong request (format, depth, compression) from a failure.
bool WriteArray(const WriteRequest& request, std::string* error, bool* usage);

}  // namespace tarnwick_python
