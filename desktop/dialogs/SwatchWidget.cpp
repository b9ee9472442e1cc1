/*
 * The widget stores no colour of its own: painting, the tooltip and the picker's starting colour
 * all read it from the runtime's window. A click or Space leads to Pick, which asks the shared
 * picker and passes the answer on through Act.
 */
#include "dialogs/SwatchWidget.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "tarnhost/Controls.h"
#include "tarnhost/Windows.h"

namespace tarnwick_desktop {

using namespace tarnhost;

namespace {

// Made on first use, so a picker can be set before any swatch exists. An empty function stands for
// Qt's dialog.
ColorPicker& Picker() {
    static ColorPicker picker;
    return picker;
}

std::optional<QColor> QtPicker(QWidget* parent, QColor current, const QString& title) {
    QColor c = QColorDialog::getColor(current, parent, title);
    // Qt returns an invalid colour when the dialog is cancelled.
    if (!c.isValid()) return std::nullopt;
    return c;
}

}  // namespace

void SetColorPicker(ColorPicker picker) { Picker() = std::move(picker); }

SwatchControl::SwatchControl(HWND window, QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    Bind(window);
}

QColor SwatchControl::Color() const {
    // A window that gives no colour is shown as black.
    const COLORREF c = SwatchColor(Window()).value_or(0);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

void SwatchControl::Refresh() {
    RefreshWindowState();
    const QColor c = Color();
    setToolTip(QStringLiteral("%1, %2, %3").arg(c.red()).arg(c.green()).arg(c.blue()));
    update();
}

void SwatchControl::Pick() {
    if (!IsWindowEnabled(Window())) return;
    const QString name = QString::fromStdString(SwatchName(Window()));
    // A copy, so replacing the shared picker while this one is open does not destroy the function
    // being run.
    ColorPicker picker = Picker() ? Picker() : ColorPicker(QtPicker);
    std::optional<QColor> picked = picker(this, Color(), name.isEmpty() ? tr("Colour") : name);
    if (!picked) return;
    const COLORREF color = RGB(picked->red(), picked->green(), picked->blue());
    Act([color](HWND swatch) { return UserPickColor(swatch, color); });
}

void SwatchControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect outer = rect().adjusted(0, 0, -1, -1);
    p.setPen(palette().color(QPalette::Dark));
    p.setBrush(Qt::NoBrush);
    p.drawRect(outer);
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    QColor c = Color();
    // A disabled swatch keeps a third of its saturation and moves its brightness towards 192: pure
    // red goes from saturation 255 and value 255 to 85 and 213.
    if (!isEnabled()) c = QColor::fromHsv(c.hsvHue(), c.hsvSaturation() / 3, (c.value() + 2 * 192) / 3);
    p.fillRect(inner, c);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void SwatchControl::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the swatch abandons the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Pick();
}

void SwatchControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        Pick();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tarnwick_desktop
