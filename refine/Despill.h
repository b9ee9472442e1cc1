// Despill: the screen's colour that the backing threw on the subject, taken out of kept and
// partly kept pixels. The key's dominant channel is held to the average (or the larger) of the
// other two, and what is taken away is given back as grey of the same luminance (Rec. 709
// weights on the file's values), so a subject keeps its brightness and no hue is pushed to the
// channels around the screen's (no teal turned blue, no magenta rim on a blue screen). A key
// that is not near a primary is despilled in a basis turned to its hue (refine/ScreenBasis.h):
// the colour is turned, its screen channel held there, turned back, and the luminance that went
// is given back as grey in the file's channels.
#pragma once

#include <cstdint>

#include "host/Bitmap.h"
#include "refine/RefineSettings.h"
#include "refine/ScreenBasis.h"

namespace tarnwick_refine {

struct DespillRule {
    int screen = 1;                 // 0 red, 1 green, 2 blue: the key's largest channel (or, turned, the basis's)
    ScreenBasis basis;              // turned for keys between primaries
    bool toLarger = false;          // hold it to the larger of the other two, not their average
    std::uint32_t strength = 65536;  // 0..65536, 65536 being the whole excess
};

// The rule for a key colour (16-bit channels) and the settings' strength and limit.
DespillRule DespillRuleFor(std::int32_t keyR, std::int32_t keyG, std::int32_t keyB, double strength,
                           DespillLimit limit);

// Despills each pixel of the row whose alpha (in `alpha`, one per pixel) is above 0. `keep`, when
// given, is how far each pixel's screen channel may stay above the limit (refine/HueAllowance.h).
void DespillRow(BMM_Color_64* row, const std::uint16_t* alpha, int width, const DespillRule& rule,
                const std::uint16_t* keep = nullptr);

// The stage's last sweep over a row: DespillRow, then each pixel's alpha set to `alpha`, in one
// pass over the pixels; bit for bit the two one after the other.
void DespillRowSettingAlpha(BMM_Color_64* row, const std::uint16_t* alpha, int width, const DespillRule& rule,
                            const std::uint16_t* keep = nullptr);

}  // namespace tarnwick_refine
