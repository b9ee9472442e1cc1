/*
 * Shows the runtime's control windows as Qt widgets and carries the person's actions back to them.
 * MakeControlWidget picks a widget by window class and style, and each constructor here ends in
 * Bind, which stores the handle and runs the first Refresh. Refresh copies text and style from the
 * window, then RefreshWindowState applies geometry, greying and visibility. Clicks and confirmed
 * text go the other way through Act, which may run them later than the call.
 */
#include "dialogs/ControlWidgets.h"

#include <QFocusEvent>

#include "dialogs/SpinnerWidget.h"
#include "dialogs/SwatchWidget.h"
#include "tarnhost/Controls.h"
#include "tarnhost/Windows.h"

namespace tarnwick_desktop {

using namespace tarnhost;

void ControlWidget::RefreshWindowState() {
    QWidget* w = Widget();
    const Rect r = WindowRect(window_);
    if (w->geometry() != QRect(r.x, r.y, r.width, r.height)) w->setGeometry(r.x, r.y, r.width, r.height);
    w->setEnabled(IsWindowEnabled(window_));
    w->setVisible(IsWindowVisible(window_));
}

QString ControlText(HWND window, bool keepMnemonics) {
    QString text = QString::fromStdString(WindowText(window));
    if (keepMnemonics) return text;
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        // Skips a mark and takes the next character as it is: "&Apply" gives "Apply", "R&&D" gives
        // "R&D". A lone "&" at the very end has nothing after it and is kept.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

PushButtonControl::PushButtonControl(HWND window, QWidget* parent) : QPushButton(parent) {
    // Inside a QDialog Qt would let a focused button become the default by itself; here only the
    // window's style decides, in Refresh.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Act(UserClick); });
    Bind(window);
}

void PushButtonControl::Refresh() {
    setText(ControlText(Window(), true));
    setDefault((WindowStyle(Window()) & bs::TypeMask) == bs::DefPushButton);
    RefreshWindowState();
}

CheckBoxControl::CheckBoxControl(HWND window, QWidget* parent) : QCheckBox(parent) {
    // `clicked` is emitted for the person's clicks but not by setCheckState, so the Refresh below
    // cannot set off another action.
    connect(this, &QCheckBox::clicked, this, [this] {
        Act(UserClick);
        Refresh();  // the model decides: show what it holds, whatever Qt toggled
    });
    Bind(window);
}

void CheckBoxControl::Refresh() {
    setText(ControlText(Window(), true));
    const DWORD type = WindowStyle(Window()) & bs::TypeMask;
    setTristate(type == bs::ThreeState || type == bs::AutoThreeState);
    const UINT check = ButtonCheck(Window());
    setCheckState(check == BST_CHECKED ? Qt::Checked : check == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    RefreshWindowState();
}

GroupBoxControl::GroupBoxControl(HWND window, QWidget* parent) : QGroupBox(parent) {
    setFocusPolicy(Qt::NoFocus);
    Bind(window);
}

void GroupBoxControl::Refresh() {
    setTitle(ControlText(Window(), true));
    RefreshWindowState();
    lower();  // drawn beneath the controls it frames, which are its siblings
}

StaticControl::StaticControl(HWND window, QWidget* parent) : QLabel(parent) {
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(true);
    Bind(window);
}

void StaticControl::Refresh() {
    setText(ControlText(Window(), false));
    const DWORD type = WindowStyle(Window()) & ss::TypeMask;
    // Any type other than centre or right is drawn left-aligned.
    const Qt::Alignment across = type == ss::Center  ? Qt::AlignHCenter
                                 : type == ss::Right ? Qt::AlignRight
                                                     : Qt::AlignLeft;
    setAlignment(across | Qt::AlignTop);
    RefreshWindowState();
}

EditControl::EditControl(HWND window, QWidget* parent) : QLineEdit(parent) {
    setFrame(true);
    setTextMargins(0, 0, 0, 0);
    connect(this, &QLineEdit::editingFinished, this, [this] { Confirm(); });
    Bind(window);
}

void EditControl::Confirm() {
    // editingFinished can come without typing, or again when the focus leaves after Return; the
    // modified flag lets each typed text through once.
    if (!isModified()) return;
    // Cleared before Act and Refresh, because Refresh keeps the text of a modified edit. If "12x"
    // is refused, the final Refresh can then put the window's text back.
    setModified(false);
    const std::string typed = text().toStdString();
    // An edit linked to a spinner passes its text on even when it equals the window's. `typed` is
    // captured by value since a gate may hold the action until after this method returns.
    if (typed != WindowText(Window()) || spinner_) Act([typed](HWND edit) { return UserEnterText(edit, typed); });
    Refresh();
}

void EditControl::Refresh() {
    const QString shown = QString::fromStdString(WindowText(Window()));
    // Text being typed stays until it is confirmed.
    if (!isModified() && text() != shown) setText(shown);
    RefreshWindowState();
    bool spinnerEnabled = true;
    if (spinner_) spinnerEnabled = IsWindowEnabled(spinner_);
    // Can only grey: RefreshWindowState has already applied the edit's own state, so an enabled
    // spinner never enables a greyed edit.
    if (!spinnerEnabled) setEnabled(false);
}

UnknownControl::UnknownControl(HWND window, QWidget* parent) : QLabel(parent) {
    setFrameShape(QFrame::Box);
    setAlignment(Qt::AlignCenter);
    Bind(window);
}

void UnknownControl::Refresh() {
    setText(QString::fromStdString(WindowClassName(Window())));
    RefreshWindowState();
}

// Never returns null: a class not matched below gets an UnknownControl. The Qt parent owns the
// result.
ControlWidget* MakeControlWidget(HWND window, QWidget* parent) {
    const std::string cls = WindowClassName(window);
    const DWORD style = WindowStyle(window);
    // Window class names ignore case on the platform, so "BUTTON" matches "Button".
    auto is = [&](const char* name) { return QString::fromStdString(cls).compare(name, Qt::CaseInsensitive) == 0; };
    if (is("Button")) {
        switch (style & bs::TypeMask) {
        case bs::PushButton:
        case bs::DefPushButton:
            return new PushButtonControl(window, parent);
        case bs::GroupBox:
            return new GroupBoxControl(window, parent);
        // Every button type not listed above, radio types included, becomes a check box.
        default:
            return new CheckBoxControl(window, parent);
        }
    }
    if (is("Static")) return new StaticControl(window, parent);
    if (is("Edit") || is("CustEdit")) return new EditControl(window, parent);
    if (is("SpinnerControl")) return new SpinnerControl(window, parent);
    if (is("ColorSwatch")) return new SwatchControl(window, parent);
    return new UnknownControl(window, parent);
}

}  // namespace tarnwick_desktop
