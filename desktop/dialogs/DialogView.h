// One dialog of the runtime's window model shown as a Qt widget: the dialog's controls as
// widgets at the rectangles the runtime gave them (dialog units converted with the template's
// font), in the template's tab order, with the initial focus, Return pressing the default
// button and Escape cancelling as the platform's dialog manager does. The view keeps no state
// of the controls' own: every widget follows its window through the runtime's notifications
// (only input held for a dialog's next opening waits in the view).
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "dialogs/ControlWidget.h"
#include "tarnhost/Windows.h"

// Window handles travel in signals as the opaque pointers they are.
Q_DECLARE_OPAQUE_POINTER(HWND)

namespace tarnwick_desktop {

class DialogView : public QWidget, public ActionGate {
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

    // A person's action on one of the view's controls: done at once, or kept while input is
    // held. A dialog that is ended and opened again (a docked modal dialog) holds input from
    // its end, so what is done on the widgets meanwhile is not lost: ReleaseHeldInput does it
    // on the dialog bound next, in the order it came, until an action ends that dialog too
    // (the rest then waits for the next one).
    bool Act(ControlWidget& control, Action action) override;
    void HoldInputWhenEnded(bool hold) { holdWhenEnded_ = hold; }
    bool HoldingInput() const { return holding_; }
    std::size_t HeldActions() const { return held_.size(); }
    void ReleaseHeldInput();

    // A spinner of the view is being dragged: from the drag's first move to the release. The
    // widget tells, not the spinner's window: a docked dialog's windows are made again while
    // the drag goes on.
    void SetSpinnerDragging(bool dragging);
    bool SpinnerDragging() const { return dragging_; }

    // From WindowEvents.
    void ModelChanged(HWND window, tarnhost::WindowChange what);
    void ModelDestroyed(HWND window);

signals:
    // A modal dialog has ended (EndDialog).
    void ended();
    // A control's state, text or greying changed in the model.
    void controlChanged(HWND control);
    // A spinner drag started or ended (one change of the person's, however many values it set).
    void spinnerDragStarted();
    void spinnerDragEnded();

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
    std::vector<int> ids_;  // each control's id and class
    std::vector<std::string> classes_;
    struct HeldAction {
        std::size_t control;  // index in controls_: the same template gives the same order
        Action action;
    };
    std::vector<HeldAction> held_;
    bool holdWhenEnded_ = false;
    bool holding_ = false;
    bool dragging_ = false;
};

}  // namespace tarnwick_desktop
