// Pixel conversions between decoded or encoded frames and 16-bit RGBA.
#pragma once

#include <string>

#include "ModuleInternals.h"

namespace tarnwick_video {

// The frame in 16-bit RGBA, converted with its colour tags.
bool ToRgba(TwVideoConverter* c, const TwVideoFrame& f, uint16_t* rgba, ptrdiff_t stride, std::string* error);

// A new frame of pixel format `to`, converted from 16-bit RGBA with the tags' matrix and range.
// Its buffer comes from `pool` (of av_image_get_buffer_size(to, w, h, kFrameAlign) bytes) when
// one is given.
inline constexpr int kFrameAlign = 64;
AVFrame* FromRgba(TwVideoConverter* c, const uint16_t* rgba, ptrdiff_t stride, int w, int h, AVPixelFormat to,
                  const TwColourTags& tags, std::string* error, AVBufferPool* pool = nullptr);

void FreeConverter(TwVideoConverter* c);

}  // namespace tarnwick_video
