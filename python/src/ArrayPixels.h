// Between the caller's arrays (height x width x channels samples of 8-bit, 16-bit or float,
// any strides) and the plug-in's 16-bit RGBA pixels. Values convert as tarnwick's image files
// do: 8-bit v is v x 257 and back (rounded), float is clamped to 0..1, scaled and rounded (NaN
// is 0), and 16-bit v is v / 65535 as a float.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Bitmap.h"

namespace tarnwick_python {

enum class Sample { U8, U16, F32 };

struct ArrayView {
    void* data = nullptr;
    Sample sample = Sample::U8;
    int height = 0;
    int width = 0;
    int channels = 0;                       // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::ptrdiff_t strides[3] = {0, 0, 0};  // in bytes: row, pixel, sample

    // Rows of 4 16-bit samples with no gaps: the plug-in's own pixels, usable in place.
    bool IsPixels() const {
        return sample == Sample::U16 && channels == 4 && strides[2] == 2 && strides[1] == 8 &&
               strides[0] == std::ptrdiff_t(width) * 8;
    }
};

// Every pixel of `in` as 16-bit RGBA: grey becomes red, green and blue, a missing alpha is opaque.
void ToPixels(const ArrayView& in, BMM_Color_64* pixels);

// Every pixel written to `out` (4 channels) in its sample type.
void FromPixels(const BMM_Color_64* pixels, const ArrayView& out);

// `out` (4 channels) takes the samples of `in` as they are (a missing alpha opaque, grey as
// red, green and blue) and then the alpha of `pixels`: what a pass that changes only the alpha
// leaves of the input, with a float input's own values kept.
void ColourWithAlpha(const ArrayView& in, const BMM_Color_64* pixels, const ArrayView& out);

// The 16-bit pixel at (x, y) of `in`.
BMM_Color_64 PixelAt(const ArrayView& in, int x, int y);

}  // namespace tarnwick_python
