/*
 * Notifications are routed to views by window handle. One that arrives on this object's thread is
 * delivered directly; from another thread it is queued, so views_ needs no lock. The map holds
 * plain pointers, so a view must call Unwatch before it is deleted.
 */
#include "dialogs/WindowEvents.h"

#include <QThread>

#include "dialogs/DialogView.h"

namespace tarnwick_desktop {

WindowEvents& WindowEvents::Instance() {
    // Never destroyed: the runtime may notify until the process ends.
    static WindowEvents* events = new WindowEvents;
    return *events;
}

WindowEvents::WindowEvents() { tarnhost::AddWindowObserver(this); }

void WindowEvents::Watch(HWND window, DialogView* view) { views_[window] = view; }

void WindowEvents::Unwatch(DialogView* view) {
    for (auto it = views_.begin(); it != views_.end();) {
        if (it->second == view) it = views_.erase(it);
        else ++it;
    }
}

void WindowEvents::WindowDestroyed(HWND window) {
    // Deliver ignores the change kind when destroyed is true; State only fills the argument.
    if (QThread::currentThread() == thread()) Deliver(window, tarnhost::WindowChange::State, true);
    else
        QMetaObject::invokeMethod(
            this, [this, window] { Deliver(window, tarnhost::WindowChange::State, true); }, Qt::QueuedConnection);
}

void WindowEvents::WindowChanged(HWND window, tarnhost::WindowChange what) {
    if (QThread::currentThread() == thread()) Deliver(window, what, false);
    else QMetaObject::invokeMethod(this, [this, window, what] { Deliver(window, what, false); }, Qt::QueuedConnection);
}

void WindowEvents::Deliver(HWND window, tarnhost::WindowChange what, bool destroyed) {
    // Looked up at delivery, so a queued notice for a view unwatched meanwhile is dropped.
    auto it = views_.find(window);
    if (it == views_.end()) return;
    DialogView* view = it->second;
    if (destroyed) {
        // Erased before the call, so the view may change the map from ModelDestroyed.
        views_.erase(it);
        view->ModelDestroyed(window);
    } else {
        view->ModelChanged(window, what);
    }
}

}  // namespace tarnwick_desktop
