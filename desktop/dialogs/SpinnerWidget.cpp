#include "dialogs/SpinnerWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

#include "dialogs/DialogView.h"
#include "tarnhost/Controls.h"
#include "tarnhost/Windows.h"

namespace tarnwick_desktop {

using namespace tarnhost;

namespace {
constexpr int kDragThreshold = 2;  // pixels a press may move and still be a click
}

SpinnerControl::SpinnerControl(HWND window, QWidget* parent) : QWidget(parent) {
    // A click here leaves the keyboard focus with the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::SizeVerCursor);
    Bind(window);
}

void SpinnerControl::Refresh() {
    RefreshWindowState();
    if (auto s = ReadSpinner(Window())) {
        shownValue_ = s->value;
        shownStep_ = SpinnerStep(*s);
        setToolTip(QString::number(s->value));
    }
    update();
}

// While the window is gone (a docked dialog between its end and its reopening) a drag goes on
// from what the widget last showed.
double SpinnerControl::Step() const {
    auto s = ReadSpinner(Window());
    return s ? SpinnerStep(*s) : shownStep_;
}

double SpinnerControl::Value() const {
    auto s = ReadSpinner(Window());
    return s ? s->value : shownValue_;
}

void SpinnerControl::SetValue(double value) {
    Act([value](HWND spinner) { return UserSetSpinner(spinner, value); });
}

void SpinnerControl::TellDrag(bool dragging) {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* view = qobject_cast<DialogView*>(w)) return view->SetSpinnerDragging(dragging);
}

void SpinnerControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillRect(rect(), pal.button());
    p.setPen(pal.color(QPalette::Mid));
    p.drawRect(r);
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? pal.color(QPalette::ButtonText) : pal.color(QPalette::Disabled, QPalette::ButtonText));
    const double w = r.width(), h = r.height() / 2;
    // In a 16 by 24 widget r is 15 by 23, so h is 11.5, aw is 9 and ah is min(5.75, 4.5) = 4.5.
    // The lower bounds keep the arrows visible in a very small one.
    const double aw = std::max(2.0, w * 0.6), ah = std::max(1.5, std::min(h * 0.5, aw / 2));
    auto arrow = [&](double cy, bool up) {
        QPainterPath path;
        const double cx = r.center().x();
        path.moveTo(cx - aw / 2, up ? cy + ah / 2 : cy - ah / 2);
        path.lineTo(cx + aw / 2, up ? cy + ah / 2 : cy - ah / 2);
        path.lineTo(cx, up ? cy - ah / 2 : cy + ah / 2);
        path.closeSubpath();
        p.drawPath(path);
    };
    arrow(r.top() + h / 2, true);
    arrow(r.top() + h * 1.5, false);
}

void SpinnerControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        Act(UserResetSpinner);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragging_ = false;
    pressY_ = event->position().toPoint().y();
    pressValue_ = Value();
}

void SpinnerControl::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const int dy = pressY_ - event->position().toPoint().y();
    if (!dragging_ && std::abs(dy) <= kDragThreshold) return;
    if (!dragging_) TellDrag(true);
    dragging_ = true;
    SetValue(pressValue_ + dy * Step());
}

void SpinnerControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        TellDrag(false);
        return;
    }
    const bool up = event->position().y() < height() / 2.0;
    Act([up](HWND spinner) { return UserStepSpinner(spinner, up ? 1 : -1); });
}

void SpinnerControl::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0) Act([notches](HWND spinner) { return UserStepSpinner(spinner, notches); });
    // Accepted even without a full notch, so the wheel does not also scroll a parent.
    event->accept();
}

}  // namespace tarnwick_desktop
