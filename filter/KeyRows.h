// The per-row work of the filter pass, on plain pixel rows so that it can be benchmarked and
// tested on its own.
#pragma once

#include "host/Bitmap.h"
#include "kernels/KeyKernels.h"
#include "kernels/KeyMatch.h"

// Filter use: alpha becomes 0 where the pixel matches the key, 0xFFFF elsewhere; red, green
// and blue stay.
inline void KeyRowAlpha(BMM_Color_64* row, int width, const KeyMatch& key) {
    RekeyAlphaRow(row, width, AlphaRule{key, 0x0000, kKeepNoneLo, kKeepNoneHi});
}

// Compositor use is CompositeKeyedRow (kernels/KeyKernels.h) itself.
