// The scopes: a histogram per channel and the red-green, green-blue and blue-red density plots
// of the frame (or of the region drawn with Ctrl-drag), with the key's box over them: on each
// histogram the values the key takes in on that channel, on each plot the rectangle the box
// makes in that plane. The matte refinement's bands (what its light range takes in, where its
// soft edges reach) are shaded on the histograms and outlined on the plots the same way, with a
// legend naming them.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "viewer/KeyBox.h"
#include "viewer/ScopeData.h"

namespace tarnwick_desktop {

// The colours a refinement setting reaches: those within `reach` of s x key on every channel for
// some brightness factor s in lo..hi, on the 16-bit scale (the key's box swept along the light
// range). On a histogram that is one span of values; in a plane, the hull of the box's
// rectangles at lo and at hi.
struct ScopeBand {
    std::array<double, 3> key{};
    std::array<double, 3> reach{};  // below 0: no colour
    double lo = 1.0, hi = 1.0;
    QColor colour;
    QString label;

    // The values it reaches on a channel, within 0..65535 (empty when none).
    std::optional<std::pair<int, int>> Range(int channel) const;
    // Its outline in the plane of channels `across` and `up`, on the 16-bit scale (a convex
    // polygon; empty when it reaches no colour).
    std::vector<QPointF> Outline(int across, int up) const;
};

class ScopesWidget final : public QWidget {
    Q_OBJECT
public:
    explicit ScopesWidget(QWidget* parent = nullptr);

    void SetData(std::shared_ptr<const ScopeData> data);
    void SetBox(const std::optional<KeyBox>& box);
    // The refinement's bands over the histograms and plots (empty: none).
    void SetBands(std::vector<ScopeBand> bands);
    const std::vector<ScopeBand>& Bands() const { return bands_; }

    const ScopeData* Data() const { return data_.get(); }
    const std::optional<KeyBox>& Box() const { return box_; }
    QSize sizeHint() const override { return {300, 520}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const ScopeData> data_;
    std::optional<KeyBox> box_;
    std::vector<ScopeBand> bands_;
};

// The values a box takes in on a channel, inclusive, on the 16-bit scale (empty when none).
std::optional<std::pair<int, int>> BoxRange(const KeyBox& box, int channel);

}  // namespace tarnwick_desktop
