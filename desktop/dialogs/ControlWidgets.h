// The system's standard controls as Qt widgets: push buttons (the default one drawn so), check
// boxes, group boxes, static texts with their alignment, and edits.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "dialogs/ControlWidget.h"

namespace tarnwick_desktop {

class PushButtonControl final : public QPushButton, public ControlWidget {
public:
    PushButtonControl(HWND window, QWidget* parent);
    void Refresh() override;
    QWidget* Widget() override { return this; }
};

// A check box whose tick is the model's: a click is the runtime's click, and the box shows
// whatever the button then holds (an automatic box toggles, a plain one waits for its dialog).
class CheckBoxControl final : public QCheckBox, public ControlWidget {
public:
    CheckBoxControl(HWND window, QWidget* parent);
    void Refresh() override;
    QWidget* Widget() override { return this; }

protected:
    void nextCheckState() override {}
};

class GroupBoxControl final : public QGroupBox, public ControlWidget {
public:
    GroupBoxControl(HWND window, QWidget* parent);
    void Refresh() override;
    QWidget* Widget() override { return this; }
};

class StaticControl final : public QLabel, public ControlWidget {
public:
    StaticControl(HWND window, QWidget* parent);
    void Refresh() override;
    QWidget* Widget() override { return this; }
};

// An edit. Typing is handed to the runtime when confirmed (Return, or leaving the edit); an
// edit linked to a spinner passes the number on, and one the runtime refuses shows the
// window's text again. Greyed with its window, or with the spinner it is linked to.
class EditControl final : public QLineEdit, public ControlWidget {
public:
    EditControl(HWND window, QWidget* parent);
    void Refresh() override;
    QWidget* Widget() override { return this; }
    void SetLinkedSpinner(HWND spinner) { spinner_ = spinner; }
    HWND LinkedSpinner() const { return spinner_; }

private:
    void Confirm();
    HWND spinner_ = nullptr;
};

// A control of a class this front end does not draw: a labelled frame, so the layout shows.
class UnknownControl final : public QLabel, public ControlWidget {
public:
    UnknownControl(HWND window, QWidget* parent);
    void Refresh() override;
    QWidget* Widget() override { return this; }
};

// The widget for a control window, by its class and style; parented to `parent`.
ControlWidget* MakeControlWidget(HWND window, QWidget* parent);

}  // namespace tarnwick_desktop
