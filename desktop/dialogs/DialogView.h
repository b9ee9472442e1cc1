// One dialog of the runtime's window model shown as a Qt widget: the dialog's controls as
// widgets at the rectangles the runtime gave them (dialog units converted with the template's
// font), in the template's tab order, with the initial focus, Return pressing the default
// button and Escape cancelling as the platform's dialog manager does. The view never keeps
// state of its own: every widget follows its window through the runtime's notifications.
#pragma once

#include <QWidget>
#include <vector>

#include "dialogs/ControlWidget.h"
#include "tarnhost/Windows.h"

// Window handles travel in signals as the opaque pointers they are.
Q_DECLARE_OPAQUE_POINTER(HWND)

namespace tarnwick_desktop {

class DialogView : public QWidget {
    Q_OBJECT
public:
    explicit DialogView(HWND dialog, QWidget* parent = nullptr);
    ~DialogView() override;

    HWND Dialog() const { return dialog_; }
    // Shows another dialog made from the same template (widgets are kept, so focus and a drag
    // in progress carry over); a dialog of another layout gets new widgets.
    void Rebind(HWND dialog);

    const std::vector<ControlWidget*>& Controls() const { return controls_; }
    // The first control with this id, or null.
    ControlWidget* Control(int id) const;
    QWidget* WidgetFor(int id) const;
    ControlWidget* ControlOf(HWND window) const;

    // Gives the focus to the control the dialog opened with (tarnhost::DialogInitialFocus).
    void ApplyInitialFocus();
    void RefreshAll();

    // From WindowEvents.
    void ModelChanged(HWND window, tarnhost::WindowChange what);
    void ModelDestroyed(HWND window);

signals:
    // A modal dialog has ended (EndDialog).
    void ended();
    // A control's state, text or greying changed in the model.
    void controlChanged(HWND control);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void Clear();
    void LinkEditsToSpinners();
    void Watch();

    HWND dialog_ = nullptr;
    std::vector<ControlWidget*> controls_;
};

}  // namespace tarnwick_desktop
