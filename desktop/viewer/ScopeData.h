// What the scopes show of a frame or of a region of it: a histogram per channel (256 bins of
// the 16-bit value's high byte) and the colours' density in the red-green, green-blue and
// blue-red planes (kPlaneBins bins a side), the planes in which the key's box is a rectangle.
#pragma once

#include <QRect>
#include <array>
#include <cstdint>
#include <vector>

#include "Bitmap.h"

namespace tarnwick_desktop {

struct ScopeData {
    static constexpr int kPlaneBins = 128;  // a bin is 512 on the 16-bit scale
    QRect region;                           // the frame pixels counted
    std::array<std::array<std::uint32_t, 256>, 3> histogram{};
    // planes[0]: red across, green up; [1]: green, blue; [2]: blue, red. Row-major, y up.
    std::array<std::vector<std::uint32_t>, 3> planes;
    std::uint64_t pixels = 0;
};

// Counts the frame's pixels inside `region` (clipped to the frame; the whole frame when empty).
ScopeData MeasureScopes(const Bitmap& frame, QRect region);

}  // namespace tarnwick_desktop
