// The per-row keying loops both passes run, on plain pixel rows so that they can be benchmarked
// and tested on their own. Each takes its settings as numbers; the match itself is MatchesKey
// (KeyMatch.h), which the loops reproduce exactly, several pixels at a time where the compiler
// and processor allow.
#pragma once

#include <cstdint>

#include "host/Bitmap.h"
#include "kernels/KeyMatch.h"

// How a row's alpha is rewritten: a pixel that matches the key gets matchAlpha, every other
// pixel its complement (~matchAlpha), except that a pixel whose alpha already lies in
// keepLo..keepHi (inclusive; keepLo > keepHi keeps none) is left as it was. Red, green and
// blue never change.
struct AlphaRule {
    KeyMatch key;
    WORD matchAlpha;
    std::int32_t keepLo, keepHi;
};

// A rule that keeps no alpha.
inline constexpr std::int32_t kKeepNoneLo = 1;
inline constexpr std::int32_t kKeepNoneHi = 0;

void RekeyAlphaRow(BMM_Color_64* row, int width, const AlphaRule& rule);

// Every foreground pixel that does not match the key replaces the row's pixel, all four
// channels; where the foreground matches, the row's pixel stays. The rows must not overlap.
void CompositeKeyedRow(BMM_Color_64* row, const BMM_Color_64* foreground, int width,
                       const KeyMatch& key);
