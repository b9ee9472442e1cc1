// Driving modal dialogs: where a running modal dialog gets its input from.
//
// While DialogBoxParamA runs, the runtime asks the calling thread's DialogDriver for input
// whenever the dialog waits for the user. A desktop front end implements a driver that shows
// the dialog and waits for the person at the screen; tests and command-line hosts use
// ScriptedDialogDriver to act in a set order. The actions themselves are the user actions of
// tarnhost/Controls.h (UserClick, UserSetSpinner, UserPickColor, UserEnterText, ...) and
// UserCloseDialog below, so a script and a person go through the same code.
//
// Example, a host application setting the filter's red threshold and pressing OK:
//
//     tarnhost::ScriptedDialogDriver script;
//     script.SetSpinner(IDC_RED_SPIN, 10).Click(IDOK);
//     tarnhost::ScopedDialogDriver use(script);
//     int answer = filter->OpenControlDialog(hostWindow);   // 1: OK was pressed
//     if (!script.Succeeded()) ... script.Error() says which step could not be done
//
// Without a driver a modal dialog is closed with its close box as soon as it is up.
//
// A driver that waits for a person (in a front end's event loop) learns that the dialog has
// ended, perhaps from another thread, through the window observers: EndDialog reports
// WindowChange::State on the dialog, after which IsModalDialogRunning (tarnhost/Dialogs.h)
// answers false; WaitForInput should then return.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32.h"

namespace tarnhost {

class DialogDriver {
public:
    virtual ~DialogDriver();
    // The dialog and its controls exist; WM_INITDIALOG is next. Messages sent here reach the
    // dialog procedure before its WM_INITDIALOG.
    virtual void DialogCreated(HWND dialog) { (void)dialog; }
    // The dialog is up and waits for input: take one or more user actions and answer true, or
    // answer false when there is nothing more to do (the runtime then closes the dialog with
    // its close box). Called again after each action until the dialog ends.
    virtual bool WaitForInput(HWND dialog) = 0;
    // The dialog has ended with `result`; it is destroyed next.
    virtual void DialogEnded(HWND dialog, INT_PTR result) {
        (void)dialog;
        (void)result;
    }
};

// Sets the driver of modal dialogs run on the calling thread (null: none); answers the
// previous one. The driver must outlive every dialog it drives.
DialogDriver* SetThreadDialogDriver(DialogDriver* driver);
DialogDriver* ThreadDialogDriver();

class ScopedDialogDriver {
public:
    explicit ScopedDialogDriver(DialogDriver& driver) : previous_(SetThreadDialogDriver(&driver)) {}
    ~ScopedDialogDriver() { SetThreadDialogDriver(previous_); }
    ScopedDialogDriver(const ScopedDialogDriver&) = delete;
    ScopedDialogDriver& operator=(const ScopedDialogDriver&) = delete;

private:
    DialogDriver* previous_;
};

// The close box: sends WM_CLOSE to the dialog. False for a window that is not a dialog.
bool UserCloseDialog(HWND dialog);

// Acts in a set order, one step each time the dialog waits; then answers false, so the dialog
// is closed with its close box if no step ended it. Controls are named by their id in the
// dialog. A step that cannot be done (no such control, a greyed control, a refused value) is
// recorded and the remaining steps are dropped. One script drives one dialog; nested dialogs
// opened while it runs get the steps that follow.
class ScriptedDialogDriver : public DialogDriver {
public:
    using Step = std::function<bool(HWND dialog)>;  // false: the step could not be done

    ScriptedDialogDriver& Then(std::string what, Step step);
    ScriptedDialogDriver& Click(int id);
    ScriptedDialogDriver& EnterText(int id, std::string text);
    ScriptedDialogDriver& SetSpinner(int id, double value);
    ScriptedDialogDriver& ResetSpinner(int id);
    ScriptedDialogDriver& PickColor(int id, COLORREF color);
    ScriptedDialogDriver& Close();
    // Runs when the dialog exists, before its WM_INITDIALOG.
    ScriptedDialogDriver& OnCreated(std::function<void(HWND dialog)> hook);

    bool Succeeded() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    // Steps not taken because the dialog ended before them, or after a failed step.
    std::size_t PendingSteps() const { return steps_.size() - next_; }
    // The dialogs driven and how each ended, in the order they ended.
    const std::vector<INT_PTR>& Results() const { return results_; }

    void DialogCreated(HWND dialog) override;
    bool WaitForInput(HWND dialog) override;
    void DialogEnded(HWND dialog, INT_PTR result) override;

private:
    struct Entry {
        std::string what;
        Step step;
    };
    std::vector<Entry> steps_;
    std::size_t next_ = 0;
    std::function<void(HWND)> onCreated_;
    std::string error_;
    std::vector<INT_PTR> results_;
};

}  // namespace tarnhost
