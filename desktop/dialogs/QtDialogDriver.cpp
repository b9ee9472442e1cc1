/*
 * Each dialog has one view, kept in the map from DialogCreated to DialogEnded. WaitForInput shows
 * the view on the first wait, then blocks in a nested event loop until the dialog ends or the view
 * is destroyed. The map holds QPointers, so a view deleted elsewhere reads as null instead of
 * dangling.
 */
#include "dialogs/QtDialogDriver.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include "tarnhost/Dialogs.h"

namespace tarnwick_desktop {

using namespace tarnhost;

QtDialogDriver::~QtDialogDriver() {
    for (auto& [dialog, view] : views_) delete view.data();
}

DialogView* QtDialogDriver::ViewOf(HWND dialog) const {
    auto it = views_.find(dialog);
    return it == views_.end() ? nullptr : it->second.data();
}

void QtDialogDriver::DialogCreated(HWND dialog) {
    auto* view = new DialogView(dialog);
    view->setWindowModality(Qt::ApplicationModal);
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    views_[dialog] = view;
    current_ = view;
}

bool QtDialogDriver::WaitForInput(HWND dialog) {
    DialogView* view = ViewOf(dialog);
    if (!view) return false;
    if (!view->isVisible()) {
        const Rect r = WindowRect(dialog);
        view->move(r.x, r.y);
        view->RefreshAll();
        view->show();
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) view->raise();  // it cannot
        view->activateWindow();
        view->ApplyInitialFocus();
        // The zero timer fires inside loop.exec() below, so the hook may end the dialog and the
        // loop still sees it.
        if (onShown_) {
            QPointer<DialogView> shown = view;
            QTimer::singleShot(0, view, [this, shown] {
                if (shown) onShown_(*shown);
            });
        }
    }
    // Showing or focusing the view may already have ended the dialog; a loop entered then would
    // wait for a signal that has passed.
    if (!IsModalDialogRunning(dialog)) return true;
    QEventLoop loop;
    QObject::connect(view, &DialogView::ended, &loop, &QEventLoop::quit);
    QObject::connect(view, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    // Still running: the application is quitting; the runtime closes it with its close box.
    return !IsModalDialogRunning(dialog);
}

void QtDialogDriver::DialogEnded(HWND dialog, INT_PTR) {
    auto it = views_.find(dialog);
    if (it == views_.end()) return;
    if (DialogView* view = it->second.data()) {
        view->hide();
        // Deletion waits for the event loop, so a handler of the view still on the stack can
        // finish.
        view->deleteLater();
    }
    views_.erase(it);
}

}  // namespace tarnwick_desktop
