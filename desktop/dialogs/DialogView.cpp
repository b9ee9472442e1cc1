#include "dialogs/DialogView.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "dialogs/ControlWidgets.h"
#include "dialogs/DialogFont.h"
#include "dialogs/WindowEvents.h"
#include "tarnhost/Controls.h"
#include "tarnhost/DialogDriver.h"
#include "tarnhost/Dialogs.h"

namespace tarnwick_desktop {

using namespace tarnhost;

DialogView::DialogView(HWND dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {
    Build();
}

DialogView::~DialogView() { WindowEvents::Instance().Unwatch(this); }

void DialogView::Build() {
    if (auto t = DialogTemplateOf(dialog_); t && t->hasFont) setFont(DialogFont(t->fontName, t->pointSize));
    setWindowTitle(QString::fromStdString(WindowText(dialog_)));
    const Rect r = WindowRect(dialog_);
    setFixedSize(r.width, r.height);
    QWidget* previousTab = nullptr;
    for (HWND child : ChildWindows(dialog_)) {
        ControlWidget* control = MakeControlWidget(child, this);
        control->SetGate(this);
        controls_.push_back(control);
        ids_.push_back(WindowId(child));
        classes_.push_back(WindowClassName(child));
        QWidget* w = control->Widget();
        if (WindowStyle(child) & ws::TabStop) {
            w->setFocusPolicy(Qt::StrongFocus);
            if (previousTab) QWidget::setTabOrder(previousTab, w);
            previousTab = w;
        } else if (w->focusPolicy() != Qt::NoFocus) {
            w->setFocusPolicy(Qt::ClickFocus);
        }
    }
    LinkEditsToSpinners();
    Watch();
    RefreshAll();
}

void DialogView::Clear() {
    WindowEvents::Instance().Unwatch(this);
    held_.clear();  // another layout: the controls they were for are gone
    for (ControlWidget* c : controls_) delete c->Widget();
    controls_.clear();
    ids_.clear();
    classes_.clear();
}

void DialogView::Watch() {
    WindowEvents& events = WindowEvents::Instance();
    events.Watch(dialog_, this);
    for (ControlWidget* c : controls_) events.Watch(c->Window(), this);
}

void DialogView::Rebind(HWND dialog) {
    const std::vector<HWND> children = ChildWindows(dialog);
    bool same = children.size() == controls_.size();
    // Compared with what the controls were built from: the old dialog is usually gone by now.
    for (std::size_t i = 0; same && i < children.size(); ++i)
        same = WindowClassName(children[i]) == classes_[i] && WindowId(children[i]) == ids_[i];
    WindowEvents::Instance().Unwatch(this);
    dialog_ = dialog;
    if (!same) {
        Clear();
        Build();
        return;
    }
    for (std::size_t i = 0; i < children.size(); ++i) controls_[i]->Bind(children[i]);
    LinkEditsToSpinners();
    Watch();
    RefreshAll();
}

void DialogView::LinkEditsToSpinners() {
    for (ControlWidget* c : controls_)
        if (auto* edit = dynamic_cast<EditControl*>(c)) edit->SetLinkedSpinner(nullptr);
    for (ControlWidget* c : controls_) {
        auto s = ReadSpinner(c->Window());
        if (!s || !s->edit) continue;
        if (auto* edit = dynamic_cast<EditControl*>(ControlOf(s->edit))) edit->SetLinkedSpinner(c->Window());
    }
}

ControlWidget* DialogView::Control(int id) const {
    // By the ids the controls were built with: they hold while a dialog is gone and the next
    // one from the same template is not open yet.
    for (std::size_t i = 0; i < controls_.size(); ++i)
        if (ids_[i] == id) return controls_[i];
    return nullptr;
}

QWidget* DialogView::WidgetFor(int id) const {
    ControlWidget* c = Control(id);
    return c ? c->Widget() : nullptr;
}

ControlWidget* DialogView::ControlOf(HWND window) const {
    for (ControlWidget* c : controls_)
        if (c->Window() == window) return c;
    return nullptr;
}

void DialogView::ApplyInitialFocus() {
    if (ControlWidget* c = ControlOf(DialogInitialFocus(dialog_))) c->Widget()->setFocus(Qt::OtherFocusReason);
}

void DialogView::SetSpinnerDragging(bool dragging) {
    if (dragging == dragging_) return;
    dragging_ = dragging;
    if (dragging) emit spinnerDragStarted();
    else emit spinnerDragEnded();
}

bool DialogView::Act(ControlWidget& control, Action action) {
    if (!holding_) return action(control.Window());
    for (std::size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i] == &control) {
            held_.push_back({i, std::move(action)});
            return true;
        }
    return false;
}

void DialogView::ReleaseHeldInput() {
    holding_ = false;
    while (!held_.empty() && !holding_) {
        HeldAction a = std::move(held_.front());
        held_.erase(held_.begin());
        if (a.control < controls_.size()) a.action(controls_[a.control]->Window());
    }
}

void DialogView::RefreshAll() {
    setWindowTitle(QString::fromStdString(WindowText(dialog_)));
    for (ControlWidget* c : controls_) c->Refresh();
}

void DialogView::ModelChanged(HWND window, WindowChange what) {
    if (window == dialog_) {
        if (what == WindowChange::Text) setWindowTitle(QString::fromStdString(WindowText(dialog_)));
        if (what == WindowChange::State && !IsModalDialogRunning(dialog_)) {
            if (holdWhenEnded_) holding_ = true;
            emit ended();
        }
        return;
    }
    ControlWidget* control = ControlOf(window);
    if (!control) return;
    control->Refresh();
    if (what == WindowChange::State || what == WindowChange::Enabled) {
        // A spinner's greying and link also show on the edit it drives.
        if (auto s = ReadSpinner(window)) {
            if (auto* edit = dynamic_cast<EditControl*>(ControlOf(s->edit))) {
                edit->SetLinkedSpinner(window);
                edit->Refresh();
            }
        }
    }
    emit controlChanged(window);
}

void DialogView::ModelDestroyed(HWND window) {
    // The widget stays until the view goes or is bound again; the runtime refuses actions on
    // a window that is gone, so nothing can reach a stale handle. While input is held the
    // widgets stay as they were: what is done on them waits for the dialog's next opening.
    if (holding_) return;
    if (ControlWidget* c = ControlOf(window)) c->Widget()->setEnabled(false);
}

void DialogView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        HWND target = nullptr;
        if (auto* focused = dynamic_cast<PushButtonControl*>(focusWidget())) target = focused->Window();
        for (ControlWidget* c : controls_) {
            if (target) break;
            if (WindowClassName(c->Window()) == "Button" &&
                (WindowStyle(c->Window()) & bs::TypeMask) == bs::DefPushButton)
                target = c->Window();
        }
        if (target) {
            UserClick(target);
            return;
        }
    } else if (key == Qt::Key_Escape && IsModalDialogRunning(dialog_)) {
        // The dialog manager's translation of Escape: the Cancel command.
        HWND cancel = GetDlgItem(dialog_, IDCANCEL);
        SendMessageA(dialog_, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(cancel));
        return;
    }
    QWidget::keyPressEvent(event);
}

void DialogView::closeEvent(QCloseEvent* event) {
    if (IsModalDialogRunning(dialog_)) {
        // The close box is the dialog's to answer; it ends (or not) through the model.
        event->ignore();
        UserCloseDialog(dialog_);
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace tarnwick_desktop
