#include "viewer/ScopeData.h"

#include <mutex>

#include "tarnhost/Bitmaps.h"
#include "viewer/FrameImages.h"

namespace tarnwick_desktop {

ScopeData MeasureScopes(const Bitmap& frame, QRect region) {
    ScopeData d;
    const QRect all(0, 0, frame.Width(), frame.Height());
    d.region = region.isEmpty() ? all : region.intersected(all);
    constexpr int n = ScopeData::kPlaneBins;
    for (auto& p : d.planes) p.assign(static_cast<std::size_t>(n) * n, 0);
    const BMM_Color_64* pixels = tarnhost::Pixels(frame);
    if (!pixels || d.region.isEmpty()) return d;
    std::mutex merge;
    ForRowBands(d.region.height(), [&](int first, int last) {
        ScopeData part;  // counted apart, added in once
        for (auto& p : part.planes) p.assign(static_cast<std::size_t>(n) * n, 0);
        for (int y = d.region.top() + first; y < d.region.top() + last; ++y) {
            const BMM_Color_64* row = pixels + static_cast<std::size_t>(y) * frame.Width();
            for (int x = d.region.left(); x <= d.region.right(); ++x) {
                const BMM_Color_64& p = row[x];
                ++part.histogram[0][p.r >> 8];
                ++part.histogram[1][p.g >> 8];
                ++part.histogram[2][p.b >> 8];
                const int r = p.r >> 9, g = p.g >> 9, b = p.b >> 9;
                ++part.planes[0][static_cast<std::size_t>(g) * n + r];
                ++part.planes[1][static_cast<std::size_t>(b) * n + g];
                ++part.planes[2][static_cast<std::size_t>(r) * n + b];
            }
        }
        std::lock_guard lock(merge);
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i) d.histogram[c][i] += part.histogram[c][i];
            for (std::size_t i = 0; i < d.planes[c].size(); ++i) d.planes[c][i] += part.planes[c][i];
        }
    });
    d.pixels = static_cast<std::uint64_t>(d.region.width()) * d.region.height();
    return d;
}

}  // namespace tarnwick_desktop
