// A widget that shows one control of the runtime's window model. The model is the truth: a
// widget only draws what its window holds, and turns what the person does into the runtime's
// user actions (tarnhost/Controls.h), which change the window and tell its dialog.
#pragma once

#include <QWidget>
#include <functional>

#include "win32.h"

namespace tarnwick_desktop {

class ControlWidget;

// Where a control's user actions go: its dialog's view, which does them at once or, while its
// dialog cannot take input, keeps them for the dialog's next opening.
class ActionGate {
public:
    using Action = std::function<bool(HWND window)>;
    virtual bool Act(ControlWidget& control, Action action) = 0;

protected:
    ~ActionGate() = default;
};

class ControlWidget {
public:
    virtual ~ControlWidget() = default;
    HWND Window() const { return window_; }
    // Shows `window` from now on (a dialog made again from the same template).
    void Bind(HWND window) {
        window_ = window;
        Refresh();
    }
    // Brings the widget up to date with its window: text, state, enabled, shown.
    virtual void Refresh() = 0;
    virtual QWidget* Widget() = 0;
    void SetGate(ActionGate* gate) { gate_ = gate; }

protected:
    // Does a person's action on the window (through the gate when there is one).
    bool Act(ActionGate::Action action) { return gate_ ? gate_->Act(*this, std::move(action)) : action(window_); }
    // Enabled, visible and geometry, common to every control.
    void RefreshWindowState();

private:
    HWND window_ = nullptr;
    ActionGate* gate_ = nullptr;
};

// A text as a label or button shows it: "&x" marks a mnemonic and "&&" is one "&" on the
// platform and in Qt alike, so only a text without an owner of its mnemonic loses the marks.
QString ControlText(HWND window, bool keepMnemonics);

}  // namespace tarnwick_desktop
