#include "viewer/ImageView.h"

#include <QResizeEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tarnwick_desktop {

namespace {
constexpr double kMinZoom = 1.0 / 64, kMaxZoom = 64;
constexpr double kClickSlop = 3;  // pixels a click may move
}  // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background for an opaque widget, so paintEvent has to cover every
    // pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    setCursor(Qt::CrossCursor);
}

QSize ImageView::ImageSize() const { return frameSize_; }

DisplayArea ImageView::Area() const {
    const double dpr = devicePixelRatioF();
    // Rounded up so that a partly covered last device pixel still belongs to the area.
    return {zoom_ * dpr, origin_.x(), origin_.y(), static_cast<int>(std::ceil(width() * dpr)),
            static_cast<int>(std::ceil(height() * dpr))};
}

void ImageView::SetPictures(QSize frameSize, const DisplayArea& area, QRect target, const QImage& original,
                            const QImage& result, const QImage& matte, const std::array<ViewMode, 2>& extraModes,
                            const std::array<QImage, 2>& extra) {
    extraModes_ = extraModes;
    extra_ = extra;
    const bool first = frameSize_.isEmpty();
    const bool resized = frameSize != frameSize_;
    frameSize_ = frameSize;
    pictureArea_ = area;
    pictureTarget_ = target;
    original_ = original;
    result_ = result;
    matte_ = matte;
    fault_.clear();
    // The first frame is fitted, and so is a frame of another size while the view is fitted.
    if (!frameSize_.isEmpty() && (first || (fitted_ && resized))) FitToWindow();
    update();
}

void ImageView::SetFault(const QString& message) {
    fault_ = message;
    original_ = result_ = matte_ = QImage();
    extra_ = {};
    update();
}

const QImage& ImageView::Picture(ViewMode mode) const {
    static const QImage none;
    switch (mode) {
    case ViewMode::Result: return result_;
    case ViewMode::Matte: return matte_;
    case ViewMode::Original: return original_;
    case ViewMode::Split: return none;
    default:
        for (std::size_t i = 0; i < extra_.size(); ++i)
            if (extraModes_[i] == mode) return extra_[i];
        return none;
    }
}

void ImageView::SetWipe(ViewMode left, ViewMode right) {
    wipe_ = {left == ViewMode::Split ? ViewMode::Original : left, right == ViewMode::Split ? ViewMode::Result : right};
    update();
}

void ImageView::SetMaskRects(QRect garbage, QRect holdout) {
    if (garbage == garbageRect_ && holdout == holdoutRect_) return;
    garbageRect_ = garbage;
    holdoutRect_ = holdout;
    update();
}

void ImageView::DrawMaskNext(bool on) {
    maskNext_ = on;
    if (on) setCursor(Qt::CrossCursor);
}

void ImageView::SetRegion(QRect imagePixels) {
    region_ = imagePixels;
    update();
}

void ImageView::SetMode(ViewMode mode) {
    mode_ = mode;
    update();
}

void ImageView::SetView(double zoom, QPointF origin) {
    const DisplayArea before = Area();
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    origin_ = origin;
    fitted_ = false;
    update();
    if (!(Area() == before)) emit areaChanged();
}

void ImageView::FitToWindow() {
    const QSize s = ImageSize();
    if (s.isEmpty() || width() <= 0 || height() <= 0) return;
    const double zoom = std::min(double(width()) / s.width(), double(height()) / s.height());
    // Centred: the image point at the top left sits half the spare room before the image.
    SetView(zoom, QPointF((s.width() - width() / zoom) / 2, (s.height() - height() / zoom) / 2));
    fitted_ = true;
}

void ImageView::ZoomAbout(QPointF anchor, double factor) {
    // Clamped here as well as in SetView, because the origin must be computed with the zoom that
    // will really apply; otherwise the image would slide at the zoom limits.
    const double zoom = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
    const QPointF at = origin_ + anchor / zoom_;  // the image point under the anchor
    // From zoom 1 and origin 0, doubling about x = 100 gives origin 50, and 50 + 100 / 2 is still
    // image point 100.
    SetView(zoom, at - anchor / zoom);
}

QPoint ImageView::ImagePixelAt(QPointF p) const {
    const QPointF at = origin_ + p / zoom_;
    // Floor, not truncation, puts -0.5 in pixel -1, so a point just left of the image does not
    // count as column 0.
    return {static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y()))};
}

std::optional<QPoint> ImageView::PixelUnderCursor() const {
    if (!cursor_) return std::nullopt;
    return ImagePixelAt(*cursor_);
}

void ImageView::leaveEvent(QEvent* event) {
    cursor_.reset();
    QWidget::leaveEvent(event);
    emit hovered(QPoint(-1, -1));
}

QPointF ImageView::WidgetPointOf(QPoint pixel) const {
    return (QPointF(pixel) + QPointF(0.5, 0.5) - origin_) * zoom_;
}

void ImageView::SetDivider(double fraction) {
    divider_ = std::clamp(fraction, 0.0, 1.0);
    update();
}

bool ImageView::NearDivider(QPointF p) const {
    if (mode_ != ViewMode::Split || ImageSize().isEmpty()) return false;
    // The divider is stored as a fraction of the image, so its widget position moves with pan and
    // zoom.
    const double x = (divider_ * ImageSize().width() - origin_.x()) * zoom_;
    return std::abs(p.x() - x) <= 4;
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor background(48, 48, 48);
    const QSize s = ImageSize();
    if (s.isEmpty() || !fault_.isEmpty()) {
        // Nothing of another frame stays up under a fault: the view is blank but for why.
        p.fillRect(rect(), background);
        p.setPen(fault_.isEmpty() ? QColor(Qt::lightGray) : QColor(255, 120, 100));
        p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                   fault_.isEmpty() ? tr("Keying...") : fault_);
        return;
    }
    // The pictures show the frame's part in pictureArea_, one pixel per device pixel of
    // pictureTarget_: a copy when that is still the view's; otherwise (a zoom or pan since)
    // drawn where that part of the frame lies now.
    const double dpr = devicePixelRatioF();
    const double scale = pictureArea_.scale > 0 ? pictureArea_.scale : 1;
    const QPointF frameTopLeft(pictureArea_.originX + pictureTarget_.x() / scale,
                               pictureArea_.originY + pictureTarget_.y() / scale);
    const QRectF target((frameTopLeft - origin_) * zoom_, QSizeF(pictureTarget_.size()) / scale * zoom_);
    const bool exact = pictureArea_ == Area();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF inPlace(QPointF(pictureTarget_.topLeft()) / dpr, QSizeF(pictureTarget_.size()) / dpr);
    auto draw = [&](const QImage& image) {
        if (!image.isNull()) p.drawImage(exact ? inPlace : target, image, QRectF(image.rect()));
    };
    // The background only where no picture lands (the picture is opaque).
    const QImage& any = Picture(mode_ == ViewMode::Split ? wipe_[0] : mode_);
    const QRect covered = any.isNull() ? QRect() : (exact ? inPlace : target).toAlignedRect().intersected(rect());
    QRect inner = covered;
    // Scaled, or at a fractional device pixel ratio, the picture's edges may fall between pixels.
    if (!(exact && dpr == 1.0) && !covered.isEmpty()) inner = covered.adjusted(1, 1, -1, -1);
    p.setClipRegion(QRegion(rect()).subtracted(QRegion(inner)));
    p.fillRect(rect(), background);
    p.setClipping(false);
    if (mode_ == ViewMode::Split) {
        const double x = (divider_ * s.width() - origin_.x()) * zoom_;
        p.save();
        p.setClipRect(QRectF(0, 0, x, height()));
        draw(Picture(wipe_[0]));
        p.setClipRect(QRectF(x, 0, width() - x, height()));
        draw(Picture(wipe_[1]));
        p.restore();
        p.setPen(QPen(QColor(255, 200, 0), 1));
        p.drawLine(QPointF(x, 0), QPointF(x, height()));
    } else {
        draw(Picture(mode_));
    }
    if (!region_.isEmpty()) {
        p.setPen(QPen(QColor(120, 200, 255), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF((QPointF(region_.topLeft()) - origin_) * zoom_, QSizeF(region_.size()) * zoom_));
    }
    // The masks' rectangles: garbage red (outside goes), holdout green (inside stays).
    const std::pair<QRect, QColor> masks[] = {{garbageRect_, QColor(255, 90, 90)}, {holdoutRect_, QColor(90, 230, 120)}};
    for (const auto& [box, colour] : masks)
        if (!box.isEmpty()) {
            p.setPen(QPen(colour, 1, Qt::DashDotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF((QPointF(box.topLeft()) - origin_) * zoom_, QSizeF(box.size()) * zoom_));
        }
    if (sampling_) {
        const QRect box = SampledBox();
        if (!box.isEmpty()) {
            const QRectF r((QPointF(box.topLeft()) - origin_) * zoom_, QSizeF(box.size()) * zoom_);
            p.setPen(QPen(QColor(255, 200, 0), 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
        }
    }
    ++paints_;
}

QRect ImageView::SampledBox() const {
    const QPoint a = ImagePixelAt(pressPoint_), b = ImagePixelAt(samplePoint_);
    const QRect box = QRect(a, b).normalized();
    return box.intersected(QRect(QPoint(0, 0), ImageSize()));
}

void ImageView::wheelEvent(QWheelEvent* event) {
    // A standard wheel notch is 120 units; finer wheels give fractions, so 60 units zoom by the
    // square root of 1.25.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0) ZoomAbout(event->position(), std::pow(1.25, notches));
    event->accept();
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton) return;
    pressed_ = true;
    drawingMask_ = maskNext_ && event->button() == Qt::LeftButton;
    drawingRegion_ = !drawingMask_ && event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier);
    sampling_ = drawingMask_ || drawingRegion_ || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    samplePoint_ = event->position();
    panning_ = event->button() == Qt::MiddleButton;
    movingDivider_ = event->button() == Qt::LeftButton && NearDivider(event->position());
    pressPoint_ = event->position();
    pressOrigin_ = origin_;
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    cursor_ = p;
    emit hovered(ImagePixelAt(p));
    if (!pressed_) {
        setCursor(NearDivider(p) ? Qt::SplitHCursor : Qt::CrossCursor);
        return;
    }
    if (sampling_) {
        samplePoint_ = p;
        update();
        return;
    }
    if (movingDivider_) {
        if (!ImageSize().isEmpty()) SetDivider((origin_.x() + p.x() / zoom_) / ImageSize().width());
        return;
    }
    if (!panning_ && (p - pressPoint_).manhattanLength() > kClickSlop) panning_ = true;
    if (panning_) SetView(zoom_, pressOrigin_ - (p - pressPoint_) / zoom_);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) return;
    pressed_ = false;
    if (sampling_) {
        sampling_ = false;
        samplePoint_ = event->position();
        const QRect box = SampledBox();
        update();
        if (drawingMask_) {
            drawingMask_ = maskNext_ = false;
            unsetCursor();
            emit maskDrawn((event->position() - pressPoint_).manhattanLength() > kClickSlop ? box : QRect());
        } else if (drawingRegion_) {
            drawingRegion_ = false;
            // A click (no drag) clears the region: the scopes measure the whole frame again.
            emit regionDrawn((event->position() - pressPoint_).manhattanLength() > kClickSlop ? box : QRect());
        } else if (!box.isEmpty()) {
            emit sampled(box);
        }
        return;
    }
    const bool click = event->button() == Qt::LeftButton && !panning_ && !movingDivider_;
    panning_ = movingDivider_ = false;
    if (click) {
        const QPoint pixel = ImagePixelAt(event->position());
        if (QRect(QPoint(0, 0), ImageSize()).contains(pixel)) emit picked(pixel);
    }
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fitted_ || frameSize_.isEmpty()) {
        FitToWindow();
    } else if (event->oldSize().isValid()) {
        // The image point at the centre stays there.
        const QSizeF grown = QSizeF(event->size() - event->oldSize()) / 2;
        origin_ -= QPointF(grown.width(), grown.height()) / zoom_;
    }
    emit areaChanged();
}

void ImageView::ZoomIn() { ZoomAbout(QPointF(width() / 2.0, height() / 2.0), 1.25); }
void ImageView::ZoomOut() { ZoomAbout(QPointF(width() / 2.0, height() / 2.0), 0.8); }
void ImageView::ActualSize() { ZoomAbout(QPointF(width() / 2.0, height() / 2.0), 1.0 / zoom_); }

}  // namespace tarnwick_desktop
