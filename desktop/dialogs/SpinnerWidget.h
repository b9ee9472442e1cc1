// The host's spinner as a widget: two arrows beside its edit. A click on an arrow steps the
// value, dragging up or down changes it continuously, the wheel steps it, and a right-click
// puts it back to its reset value; each is the runtime's user action on the spinner, which
// keeps the value within its limits, shows it in the linked edit and tells the dialog. A drag's
// start and end are told to the dialog's view (DialogView::SetSpinnerDragging).
#pragma once

#include <QWidget>

#include "dialogs/ControlWidget.h"

namespace tarnwick_desktop {

class SpinnerControl final : public QWidget, public ControlWidget {
public:
    SpinnerControl(HWND window, QWidget* parent);
    void Refresh() override;
    QWidget* Widget() override { return this; }

    // The change of one arrow click, one wheel notch or one pixel of drag (tarnhost::SpinnerStep).
    double Step() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void SetValue(double value);
    double Value() const;
    // Tells the dialog's view that a drag started or ended, so what it sets is one change.
    void TellDrag(bool dragging);

    bool pressed_ = false;
    bool dragging_ = false;
    int pressY_ = 0;
    double pressValue_ = 0;
    double shownValue_ = 0, shownStep_ = 1;
};

}  // namespace tarnwick_desktop
