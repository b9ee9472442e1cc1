// The part of a frame a view shows, at the view's scale. The viewer keys and composes only the
// frame pixels the screen shows (one per device pixel of the view, the nearest, as an unfiltered
// painting of the whole frame would show them), so a change to a 4K frame costs what the
// window's size costs, not what the frame's does.
#pragma once

#include <QRect>
#include <vector>

namespace tarnwick_desktop {

struct DisplayArea {
    double scale = 1;                 // device pixels per frame pixel
    double originX = 0, originY = 0;  // the frame point at the view's top left
    int width = 0, height = 0;        // the view, in device pixels
    bool operator==(const DisplayArea&) const = default;
};

// Which frame pixel each device pixel of the view shows: the one under the pixel's centre.
struct DisplaySampling {
    QRect target;                // the view's device pixels that show the frame (may be empty)
    std::vector<int> columns;    // the frame column shown in each column of `target`
    std::vector<int> rows;       // the frame row shown in each row of `target`
    long long Pixels() const { return static_cast<long long>(target.width()) * target.height(); }
};

DisplaySampling SampleArea(const DisplayArea& area, int frameWidth, int frameHeight);

}  // namespace tarnwick_desktop
