#include "viewer/ScopesWidget.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tarnwick_desktop {

std::optional<std::pair<int, int>> BoxRange(const KeyBox& box, int channel) {
    // |v - key| < threshold: from key - threshold + 1 to key + threshold - 1, within 0..65535.
    const std::int64_t t = box.threshold[channel];
    if (t <= 0) return std::nullopt;
    const std::int64_t low = std::max<std::int64_t>(0, box.key[channel] - t + 1);
    const std::int64_t high = std::min<std::int64_t>(65535, box.key[channel] + t - 1);
    if (low > high) return std::nullopt;
    return std::pair<int, int>(static_cast<int>(low), static_cast<int>(high));
}

ScopesWidget::ScopesWidget(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 360);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScopesWidget::SetData(std::shared_ptr<const ScopeData> data) {
    data_ = std::move(data);
    update();
}

void ScopesWidget::SetBox(const std::optional<KeyBox>& box) {
    box_ = box;
    update();
}

void ScopesWidget::SetBands(std::vector<ScopeBand> bands) {
    bands_ = std::move(bands);
    update();
}

void ScopesWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(24, 24, 24));
    const QColor channelColours[3] = {QColor(230, 80, 80), QColor(80, 210, 80), QColor(90, 130, 255)};
    const int margin = 6;
    const int histHeight = std::max(30, (height() - 4 * margin) / 2 / 3 - margin);
    const double xScale = (width() - 2.0 * margin) / 65536.0;
    auto xOf = [&](int v16) { return margin + v16 * xScale; };
    // Histograms, one above another, on a logarithmic count so a backing and a subject both show.
    for (int c = 0; c < 3; ++c) {
        const QRectF area(margin, margin + c * (histHeight + margin), width() - 2.0 * margin, histHeight);
        p.fillRect(area, QColor(36, 36, 36));
        for (const ScopeBand& b : bands_)
            if (b.channel == c || b.channel == 3)
                p.fillRect(QRectF(xOf(b.low), area.top(), (b.high - b.low + 1) * xScale, area.height()), b.colour);
        if (box_)
            if (auto r = BoxRange(*box_, c))
                p.fillRect(QRectF(xOf(r->first), area.top(), std::max(1.0, (r->second - r->first + 1) * xScale), area.height()),
                           QColor(255, 200, 0, 70));
        if (!data_) continue;
        const auto& h = data_->histogram[c];
        const double top = std::log1p(static_cast<double>(*std::max_element(h.begin(), h.end())));
        if (top <= 0) continue;
        p.setPen(channelColours[c]);
        for (int i = 0; i < 256; ++i) {
            if (!h[i]) continue;
            const double bar = std::log1p(static_cast<double>(h[i])) / top * area.height();
            const double x = xOf(i * 256 + 128);
            p.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() - bar));
        }
    }
    // The three planes side by side below, each square, with the box's rectangle.
    const double planeTop = margin + 3 * (histHeight + margin);
    const double side = std::min((width() - 4.0 * margin) / 3, height() - planeTop - margin);
    if (side < 16) return;
    const int axes[3][2] = {{0, 1}, {1, 2}, {2, 0}};  // across, up
    constexpr int n = ScopeData::kPlaneBins;
    for (int k = 0; k < 3; ++k) {
        const QRectF area(margin + k * (side + margin), planeTop, side, side);
        p.fillRect(area, QColor(36, 36, 36));
        if (data_) {
            QImage density(n, n, QImage::Format_RGB32);
            const auto& plane = data_->planes[k];
            const double top = std::log1p(static_cast<double>(*std::max_element(plane.begin(), plane.end())));
            for (int y = 0; y < n; ++y) {
                QRgb* line = reinterpret_cast<QRgb*>(density.scanLine(n - 1 - y));
                for (int x = 0; x < n; ++x) {
                    const std::uint32_t count = plane[static_cast<std::size_t>(y) * n + x];
                    const int v = count && top > 0 ? 40 + static_cast<int>(215 * std::log1p(double(count)) / top) : 36;
                    line[x] = qRgb(v, v, v);
                }
            }
            p.drawImage(area, density);
        }
        if (box_) {
            auto across = BoxRange(*box_, axes[k][0]), up = BoxRange(*box_, axes[k][1]);
            if (across && up) {
                const double s = side / 65536.0;
                p.setPen(QPen(QColor(255, 200, 0), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRect(QRectF(area.left() + across->first * s, area.bottom() - (up->second + 1) * s,
                                  std::max(1.0, (across->second - across->first + 1) * s),
                                  std::max(1.0, (up->second - up->first + 1) * s)));
            }
        }
        p.setPen(Qt::lightGray);
        const char* names = "RGB";
        p.drawText(area.adjusted(3, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("%1/%2").arg(names[axes[k][0]]).arg(names[axes[k][1]]));
    }
}

}  // namespace tarnwick_desktop
