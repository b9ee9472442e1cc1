// ScriptedDialogDriver: user actions in a set order.
#include <cstdio>

#include "tarnhost/Controls.h"
#include "tarnhost/DialogDriver.h"
#include "tarnhost/Windows.h"

namespace tarnhost {
namespace {

// Wraps an action on control `id` of the dialog being driven.
template <class Action>
ScriptedDialogDriver::Step OnControl(int id, Action action) {
    // The control is looked up when the step runs, because no dialog exists yet while the script
    // is written. A missing control counts as a failed step.
    return [id, action](HWND dialog) {
        HWND control = GetDlgItem(dialog, id);
        return control != nullptr && action(control);
    };
}

}  // namespace

ScriptedDialogDriver& ScriptedDialogDriver::Then(std::string what, Step step) {
    steps_.push_back({std::move(what), std::move(step)});
    return *this;
}

ScriptedDialogDriver& ScriptedDialogDriver::Click(int id) {
    return Then("click control " + std::to_string(id), OnControl(id, [](HWND c) { return UserClick(c); }));
}

ScriptedDialogDriver& ScriptedDialogDriver::EnterText(int id, std::string text) {
    std::string what = "enter \"" + text + "\" into control " + std::to_string(id);
    // The lambda holds its own copy of the text, as the step runs long after this call returns.
    return Then(what, OnControl(id, [text](HWND c) { return UserEnterText(c, text); }));
}

ScriptedDialogDriver& ScriptedDialogDriver::SetSpinner(int id, double value) {
    char number[32];
    // Used only in the description: %g keeps six significant digits, while the step sets the full
    // value.
    std::snprintf(number, sizeof number, "%g", value);
    return Then("set spinner " + std::to_string(id) + " to " + number,
                OnControl(id, [value](HWND c) { return UserSetSpinner(c, value); }));
}

ScriptedDialogDriver& ScriptedDialogDriver::ResetSpinner(int id) {
    return Then("reset spinner " + std::to_string(id),
                OnControl(id, [](HWND c) { return UserResetSpinner(c); }));
}

ScriptedDialogDriver& ScriptedDialogDriver::PickColor(int id, COLORREF color) {
    return Then("pick a colour in swatch " + std::to_string(id),
                OnControl(id, [color](HWND c) { return UserPickColor(c, color); }));
}

ScriptedDialogDriver& ScriptedDialogDriver::Close() {
    return Then("close the dialog", [](HWND dialog) { return UserCloseDialog(dialog); });
}

ScriptedDialogDriver& ScriptedDialogDriver::OnCreated(std::function<void(HWND)> hook) {
    onCreated_ = std::move(hook);
    return *this;
}

void ScriptedDialogDriver::DialogCreated(HWND dialog) {
    // DialogBoxParamA calls this before WM_INITDIALOG, so the hook sees the controls as the
    // template made them.
    if (onCreated_) onCreated_(dialog);
}

bool ScriptedDialogDriver::WaitForInput(HWND dialog) {
    // The first failed step stops the script for good; the modal loop then closes the dialog.
    if (!error_.empty() || next_ >= steps_.size()) return false;
    // The position moves on before the step runs. A step that opens another modal dialog on this
    // thread thus continues there with the following step instead of repeating itself.
    Entry& entry = steps_[next_++];
    if (!entry.step(dialog)) {
        error_ = "could not " + entry.what;
        return false;
    }
    return true;
}

// Results are kept in the order dialogs end, so a nested dialog's comes before its opener's.
void ScriptedDialogDriver::DialogEnded(HWND, INT_PTR result) { results_.push_back(result); }

}  // namespace tarnhost
