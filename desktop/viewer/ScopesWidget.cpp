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

std::optional<std::pair<int, int>> ScopeBand::Range(int channel) const {
    const double r = reach[channel];
    if (r < 0) return std::nullopt;
    const double low = std::max(0.0, std::ceil(lo * key[channel] - r));
    const double high = std::min(65535.0, std::floor(hi * key[channel] + r));
    if (low > high) return std::nullopt;
    return std::pair<int, int>(static_cast<int>(low), static_cast<int>(high));
}

std::vector<QPointF> ScopeBand::Outline(int across, int up) const {
    if (reach[across] < 0 || reach[up] < 0) return {};
    // The rectangles at either end of the light range; every s between sweeps one along the
    // segment joining their centres, so together they make the two rectangles' hull.
    std::vector<QPointF> corners;
    for (double s : {lo, hi})
        for (int dx : {-1, 1})
            for (int dy : {-1, 1})
                corners.emplace_back(s * key[across] + dx * reach[across], s * key[up] + dy * reach[up]);
    std::sort(corners.begin(), corners.end(), [](QPointF a, QPointF b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    auto cross = [](QPointF o, QPointF a, QPointF b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    // Andrew's monotone chain: the lower hull, then the upper.
    std::vector<QPointF> hull(2 * corners.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
        hull[k++] = corners[i];
    }
    for (std::size_t i = corners.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
        hull[k++] = corners[i];
    }
    hull.resize(k > 1 ? k - 1 : k);
    return hull;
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
            if (auto r = b.Range(c))
                p.fillRect(QRectF(xOf(r->first), area.top(), (r->second - r->first + 1) * xScale, area.height()),
                           b.colour);
        if (box_)
            if (auto r = BoxRange(*box_, c))
                p.fillRect(QRectF(xOf(r->first), area.top(), std::max(1.0, (r->second - r->first + 1) * xScale), area.height()),
                           QColor(255, 200, 0, 70));
        if (c == 0) {
            // The bands' legend, each in its own colour.
            QRectF line = area.adjusted(0, 2, -3, 0);
            for (const ScopeBand& b : bands_) {
                QColor text = b.colour;
                text.setAlpha(255);
                p.setPen(text);
                p.drawText(line, Qt::AlignRight | Qt::AlignTop, b.label);
                line.adjust(0, p.fontMetrics().height(), 0, 0);
            }
        }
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
        const double s = side / 65536.0;
        p.save();
        p.setClipRect(area);
        for (const ScopeBand& b : bands_) {
            QPolygonF outline;
            for (QPointF v : b.Outline(axes[k][0], axes[k][1]))
                outline << QPointF(area.left() + v.x() * s, area.bottom() - v.y() * s);
            if (outline.isEmpty()) continue;
            QColor edge = b.colour;
            edge.setAlpha(220);
            p.setPen(QPen(edge, 1));
            p.setBrush(b.colour);
            p.drawPolygon(outline);
        }
        p.restore();
        if (box_) {
            auto across = BoxRange(*box_, axes[k][0]), up = BoxRange(*box_, axes[k][1]);
            if (across && up) {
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
