// The per-row work of the filter pass, on plain pixel rows so that it can be benchmarked and
// tested on its own.
#pragma once

#include "host/Bitmap.h"
#include "plugin/KeyKernels.h"
#include "plugin/KeyMatch.h"

// Filter use: alpha becomes 0 where the pixel matches the key, 0xFFFF elsewhere; red, green
// and blue stay.
inline void KeyRowAlpha(BMM_Color_64* row, int width, const KeyMatch& key) {
    RekeyAlphaRow(row, width, AlphaRule{key, 0x0000, kKeepNoneLo, kKeepNoneHi});
}

// Compositor use: every foreground pixel that does not match the key replaces the row's pixel,
// all four channels; where the foreground matches, the row's pixel stays.
inline void CompositeRow(BMM_Color_64* row, const BMM_Color_64* foreground, int width,
                         const KeyMatch& key) {
    CompositeKeyedRow(row, foreground, width, key);
}
