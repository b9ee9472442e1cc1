// The scopes: a histogram per channel and the red-green, green-blue and blue-red density plots
// of the frame (or of the region drawn with Ctrl-drag), with the key's box over them: on each
// histogram the values the key takes in on that channel, on each plot the rectangle the box
// makes in that plane. Bands of other settings (the matte refinement's light range and
// softness) are drawn the same way when given.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "viewer/KeyBox.h"
#include "viewer/ScopeData.h"

namespace tarnwick_desktop {

// A range of values on one channel (0..2 red, green, blue; 3: all three) on the 16-bit scale,
// shaded on the histograms: where further settings act.
struct ScopeBand {
    int channel = 3;
    int low = 0, high = 65535;
    QColor colour;
    QString label;
};

class ScopesWidget final : public QWidget {
    Q_OBJECT
public:
    explicit ScopesWidget(QWidget* parent = nullptr);

    void SetData(std::shared_ptr<const ScopeData> data);
    void SetBox(const std::optional<KeyBox>& box);
    // Further ranges over the histograms (empty: none).
    void SetBands(std::vector<ScopeBand> bands);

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
