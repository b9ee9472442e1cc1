#include "viewer/DisplayArea.h"

#include <cmath>

namespace tarnwick_desktop {

namespace {

// The device pixels [first, last) along one axis whose centres fall on the frame, and the frame
// index under each. The index only grows along the axis, so those pixels are one run.
void SampleAxis(double origin, double scale, int viewSize, int frameSize, int* first, std::vector<int>* indices) {
    indices->clear();
    *first = 0;
    if (!(scale > 0) || viewSize <= 0 || frameSize <= 0) return;
    for (int d = 0; d < viewSize; ++d) {
        const double at = std::floor(origin + (d + 0.5) / scale);
        if (at < 0) {
            *first = d + 1;
            continue;
        }
        if (at >= frameSize) break;
        indices->push_back(static_cast<int>(at));
    }
}

}  // namespace

DisplaySampling SampleArea(const DisplayArea& area, int frameWidth, int frameHeight) {
    DisplaySampling s;
    int x0 = 0, y0 = 0;
    SampleAxis(area.originX, area.scale, area.width, frameWidth, &x0, &s.columns);
    SampleAxis(area.originY, area.scale, area.height, frameHeight, &y0, &s.rows);
    if (s.columns.empty() || s.rows.empty()) {
        s.columns.clear();
        s.rows.clear();
        return s;
    }
    s.target = QRect(x0, y0, static_cast<int>(s.columns.size()), static_cast<int>(s.rows.size()));
    return s;
}

}  // namespace tarnwick_desktop
