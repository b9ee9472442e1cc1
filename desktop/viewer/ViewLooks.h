// What the view shows of a keyed frame, and what the worker must compose for it: the result
// (over the checkerboard, a colour or a background plate), the matte (the alpha alone), the
// original, the red, green or blue channel alone, the original tinted where the matte keys, or a
// wipe between any two of these about a divider.
#pragma once

#include <QRgb>
#include <array>
#include <string>

#include "viewer/FrameImages.h"

namespace tarnwick_desktop {

enum class ViewMode { Result, Matte, Original, Split, Red, Green, Blue, Tint };

// Whether the worker makes a picture of its own for the mode (the result, matte and original
// pictures are always made).
inline bool NeedsExtraPicture(ViewMode m) {
    return m == ViewMode::Red || m == ViewMode::Green || m == ViewMode::Blue || m == ViewMode::Tint;
}

struct ViewLooks {
    Backdrop backdrop;
    std::string plateFile;  // the background plate for the frame, when the backdrop is a plate
    QRgb tint = qRgb(255, 0, 160);
    // Up to two more pictures (the mode shown, or the two sides of a wipe); Result when none.
    std::array<ViewMode, 2> extra{ViewMode::Result, ViewMode::Result};
    bool operator==(const ViewLooks&) const = default;
};

}  // namespace tarnwick_desktop
