// The per-row work of the filter pass, on plain pixel rows so that it can be benchmarked and
// tested on its own. Branch-free: a match becomes an all-ones or all-zeros 16-bit mask.
#pragma once

#include <cstdint>

#include "host/Bitmap.h"
#include "plugin/KeyMatch.h"

// Filter use: alpha becomes 0 where the pixel matches the key, 0xFFFF elsewhere; red, green
// and blue stay.
inline void KeyRowAlpha(BMM_Color_64* row, int width, const KeyMatch& key) {
    for (int j = 0; j < width; ++j) {
        const std::int32_t match = MatchesKey(row[j], key);
        row[j].a = static_cast<WORD>((match - 1) & 0xFFFF);
    }
}

// Compositor use: every foreground pixel that does not match the key replaces the row's pixel,
// all four channels; where the foreground matches, the row's pixel stays.
inline void CompositeRow(BMM_Color_64* row, const BMM_Color_64* foreground, int width,
                         const KeyMatch& key) {
    for (int j = 0; j < width; ++j) {
        const BMM_Color_64& f = foreground[j];
        BMM_Color_64& p = row[j];
        const auto keep = static_cast<WORD>(-MatchesKey(f, key));  // 0xFFFF: keep the row's pixel
        const auto take = static_cast<WORD>(~keep);
        p.r = static_cast<WORD>((p.r & keep) | (f.r & take));
        p.g = static_cast<WORD>((p.g & keep) | (f.g & take));
        p.b = static_cast<WORD>((p.b & keep) | (f.b & take));
        p.a = static_cast<WORD>((p.a & keep) | (f.a & take));
    }
}
