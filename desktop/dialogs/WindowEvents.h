// Hands the runtime's window notifications to the views that show those windows, on the Qt
// thread: a change made there is shown at once, one made on another thread is queued to it.
#pragma once

#include <QObject>
#include <unordered_map>

#include "tarnhost/Windows.h"

namespace tarnwick_desktop {

class DialogView;

class WindowEvents final : public QObject, public tarnhost::WindowObserver {
public:
    // The one instance, made on first use (on the Qt thread, once the application exists).
    static WindowEvents& Instance();

    void Watch(HWND window, DialogView* view);
    void Unwatch(DialogView* view);

    void WindowDestroyed(HWND window) override;
    void WindowChanged(HWND window, tarnhost::WindowChange what) override;

private:
    WindowEvents();
    void Deliver(HWND window, tarnhost::WindowChange what, bool destroyed);

    std::unordered_map<HWND, DialogView*> views_;  // touched on the Qt thread only
};

}  // namespace tarnwick_desktop
