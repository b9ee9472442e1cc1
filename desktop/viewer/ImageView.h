// The viewer's image: the keyed frame (or its matte, the original, or both side by side about a
// divider) over a checkerboard, zoomed about the cursor with the wheel and panned by dragging.
// A click (a press and release that did not move) picks the image pixel under it; a Shift-click
// samples that pixel and a Shift-drag the box of pixels it draws (to widen the key). The pictures
// it is given show the part of the frame in view at the view's scale (DisplayArea), so painting
// them is a copy; after a zoom or pan, until pictures for the new view come, the old ones are
// drawn where their part of the frame now lies.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <optional>

#include "viewer/DisplayArea.h"
#include "viewer/ViewLooks.h"

namespace tarnwick_desktop {


class ImageView final : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    // The pictures of one frame's part that `area` shows, made for the view's device pixels in
    // `target` (any may be null until it is keyed); `frameSize` is the whole frame's.
    void SetPictures(QSize frameSize, const DisplayArea& area, QRect target, const QImage& original,
                     const QImage& result, const QImage& matte, const std::array<ViewMode, 2>& extraModes = {},
                     const std::array<QImage, 2>& extra = {});
    // What the view shows now, in device pixels.
    DisplayArea Area() const;
    // Blanks the view and says why in the picture (a frame that could not be read or keyed);
    // the next pictures clear it. The frame's size is kept, so the zoom and pan stay.
    void SetFault(const QString& message);
    QString Fault() const { return fault_; }
    void SetMode(ViewMode mode);
    ViewMode Mode() const { return mode_; }
    // The two views a wipe (ViewMode::Split) shows left and right of its divider.
    void SetWipe(ViewMode left, ViewMode right);
    // The scopes' region, outlined over the picture (empty: none).
    void SetRegion(QRect imagePixels);
    QRect Region() const { return region_; }
    // The refinement's garbage and holdout rectangles, outlined over the picture (empty: none).
    void SetMaskRects(QRect garbage, QRect holdout);
    // The next left drag draws a mask's rectangle (maskDrawn) instead of panning; `on` false
    // stops waiting for it.
    void DrawMaskNext(bool on);
    bool DrawingMask() const { return maskNext_; }
    std::array<ViewMode, 2> Wipe() const { return wipe_; }

    // Screen pixels per image pixel; the image point at the widget's top left.
    double Zoom() const { return zoom_; }
    QPointF Origin() const { return origin_; }
    void SetView(double zoom, QPointF origin);
    // Fits the frame into the view, centred; the view stays fitted through resizes until it is
    // zoomed or panned (a resize then keeps the image point at the centre).
    void FitToWindow();
    bool Fitted() const { return fitted_; }
    // About the view's centre: by 1.25, by 0.8, to one image pixel per screen pixel.
    void ZoomIn();
    void ZoomOut();
    void ActualSize();
    // Zooms by `factor` keeping the image point under `anchor` (widget coordinates) in place.
    void ZoomAbout(QPointF anchor, double factor);

    // The image pixel under a widget point (may lie outside the image).
    QPoint ImagePixelAt(QPointF widgetPoint) const;
    // The image pixel under the cursor now (after a zoom or pan too); empty once it left.
    std::optional<QPoint> PixelUnderCursor() const;
    // The widget point at the centre of an image pixel.
    QPointF WidgetPointOf(QPoint imagePixel) const;

    // Split view: the divider's place, 0..1 of the image's width.
    double Divider() const { return divider_; }
    void SetDivider(double fraction);

    // How many times the view was painted with a picture (benchmarks wait on it).
    std::uint64_t Paints() const { return paints_; }

signals:
    void picked(QPoint imagePixel);
    // The zoom, the pan or the size changed: the pictures are for another area now.
    void areaChanged();
    void hovered(QPoint imagePixel);
    // Shift-click or Shift-drag: the image pixels sampled, clipped to the frame (never empty).
    void sampled(QRect imagePixels);
    // Ctrl-drag: the region the scopes measure; Ctrl-click: none (an empty rectangle).
    void regionDrawn(QRect imagePixels);
    // The drag DrawMaskNext waited for: the image pixels it boxed, clipped to the frame (empty
    // for a click).
    void maskDrawn(QRect imagePixels);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QSize ImageSize() const;
    bool NearDivider(QPointF widgetPoint) const;

    // The picture of a mode (null when there is none yet).
    const QImage& Picture(ViewMode mode) const;

    QImage original_, result_, matte_;
    std::array<ViewMode, 2> extraModes_{};
    std::array<QImage, 2> extra_;
    std::array<ViewMode, 2> wipe_{ViewMode::Original, ViewMode::Result};
    QString fault_;
    QSize frameSize_;
    DisplayArea pictureArea_;
    QRect pictureTarget_;
    ViewMode mode_ = ViewMode::Result;
    double zoom_ = 1;
    QPointF origin_{0, 0};
    double divider_ = 0.5;
    bool fitted_ = false;
    QRect SampledBox() const;  // the pixels between the press and the cursor, clipped
    bool pressed_ = false, panning_ = false, movingDivider_ = false, sampling_ = false, drawingRegion_ = false;
    QRect region_;
    QRect garbageRect_, holdoutRect_;
    bool maskNext_ = false, drawingMask_ = false;
    QPointF samplePoint_;  // the cursor while sampling
    std::optional<QPointF> cursor_;  // where the cursor was last seen over the view
    QPointF pressPoint_, pressOrigin_;
    std::uint64_t paints_ = 0;
};

}  // namespace tarnwick_desktop
