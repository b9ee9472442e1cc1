// Modal dialogs shown to a person: while the runtime runs a modal dialog on the Qt thread,
// this driver shows it as a window of its own (modal over the application) and runs Qt's event
// loop until the dialog ends, so the person's clicks and typing reach the dialog procedure as
// the platform's messages would.
#pragma once

#include <QPointer>
#include <functional>
#include <map>

#include "dialogs/DialogView.h"
#include "tarnhost/DialogDriver.h"

namespace tarnwick_desktop {

class QtDialogDriver : public tarnhost::DialogDriver {
public:
    QtDialogDriver() = default;
    ~QtDialogDriver() override;

    // Called once a dialog's view is up and waiting, from within its event loop (tests act on
    // the widgets here; a host could place the window).
    void OnShown(std::function<void(DialogView&)> hook) { onShown_ = std::move(hook); }
    // The view of a running dialog, or null.
    DialogView* ViewOf(HWND dialog) const;
    // The view of the dialog driven last, while it is up.
    DialogView* CurrentView() const { return current_; }

    void DialogCreated(HWND dialog) override;
    bool WaitForInput(HWND dialog) override;
    void DialogEnded(HWND dialog, INT_PTR result) override;

private:
    std::map<HWND, QPointer<DialogView>> views_;
    QPointer<DialogView> current_;
    std::function<void(DialogView&)> onShown_;
};

}  // namespace tarnwick_desktop
