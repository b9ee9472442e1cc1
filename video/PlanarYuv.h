// Fast paths for the formats most video decodes to and encodes from: planar YUV with or without
// alpha, 8 to 16 bits a sample in the machine's byte order, 4:4:4, 4:2:2 or 4:2:0 (ProRes,
// H.264, DNxHR, VP9, ...). They compute what the general conversion of PixelConversion.cpp
// computes, in single precision over whole rows, which the compiler vectorises: a colour value
// may differ from the general one by one step of the 16-bit scale (or of the code values
// written), never more; alpha is integer arithmetic and exact.
#pragma once

#include "ModuleInternals.h"

namespace tarnwick_video {

bool IsPlanarYuv(const AVPixFmtDescriptor* d);

// `in` is of a format IsPlanarYuv accepts.
void PlanarYuvToRgba(const AVFrame* in, const AVPixFmtDescriptor* d, const TwColourTags& tags, uint16_t* rgba,
                     ptrdiff_t stride);

// `out` is of a format IsPlanarYuv accepts, its planes allocated.
void RgbaToPlanarYuv(const uint16_t* rgba, ptrdiff_t stride, AVFrame* out, const AVPixFmtDescriptor* d,
                     const TwColourTags& tags);

}  // namespace tarnwick_video
