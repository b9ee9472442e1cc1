// Sample conversion between a file's rows and the caller's layout, and the small helpers every
// codec shares. Internal to imageio (and its OpenImageIO module).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ImageIO.h"

namespace imageio::detail {

// Converts one row of `width` pixels stored interleaved in the file's way (`channels` samples
// of `type` per pixel) into the caller's layout: out sample i of each pixel takes channel
// layout.channels[i], or the full value where that is -1.
void UnpackRow(const void* file, SampleType type, int channels, int width, void* into, const RowLayout& layout);

// The other way, for writing: file channel i of each pixel takes sample layout.channels[i] of
// the caller's pixel (or the full value for -1), converted to `type`, packed `channels` per pixel.
void PackRow(const void* from, const RowLayout& layout, int width, void* file, SampleType type, int channels);

// Whether the layout names only existing channels; *error says which does not, for `name`.
bool CheckLayout(const RowLayout& layout, int fileChannels, const std::string& name, std::string* error);

// "R", "G", "B", "A" for 3 and 4 channels, "Y", "A" for 1 and 2.
std::vector<std::string> DefaultChannelNames(int channels);

// Swaps the bytes of `count` 16-bit samples in place.
void Swap16(void* samples, std::size_t count);

}  // namespace imageio::detail
