// Modal dialogs: DialogBoxParamA runs a dialog on the calling thread until EndDialog, taking
// its input from the thread's DialogDriver.
#include <utility>

#include "dialogs/DialogWindow.h"
#include "tarnhost/DialogDriver.h"
#include "util/NoThrow.h"

namespace tarnhost {
namespace {

thread_local DialogDriver* t_driver = nullptr;
thread_local std::string t_lastError;

bool Ended(const std::shared_ptr<detail::DialogData>& data, INT_PTR* result = nullptr) {
    std::lock_guard lock(data->mutex);
    if (result) *result = data->result;
    return data->ended;
}

void ForceEnd(const std::shared_ptr<detail::DialogData>& data, INT_PTR result) {
    std::lock_guard lock(data->mutex);
    if (!data->ended) {
        data->ended = true;
        data->result = result;
    }
}

}  // namespace

DialogDriver::~DialogDriver() = default;

DialogDriver* SetThreadDialogDriver(DialogDriver* driver) { return std::exchange(t_driver, driver); }
DialogDriver* ThreadDialogDriver() { return t_driver; }

std::string LastDialogError() { return t_lastError; }

bool UserCloseDialog(HWND dialog) {
    if (!IsDialog(dialog)) return false;
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    return true;
}

}  // namespace tarnhost

extern "C" {

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                               DLGPROC dialogProc, LPARAM initParam) {
    return tarnhost::NoThrow<INT_PTR>(-1, [&]() -> INT_PTR {
        using namespace tarnhost;
        t_lastError.clear();
        std::string error;
        auto t = LoadDialogTemplate(instance, templateName, &error);
        HWND dialog = t ? detail::BuildDialog(*t, instance, parent, dialogProc, true, &error) : nullptr;
        if (!dialog) {
            t_lastError = error;
            return -1;
        }
        auto data = detail::DialogDataOf(dialog);
        DialogDriver* driver = t_driver;
        if (driver) driver->DialogCreated(dialog);
        if (!Ended(data)) detail::InitialiseDialog(dialog, initParam, true);
        // Ask for input until the dialog ends. When the driver has nothing more, the dialog is
        // closed with its close box; one that will not close even then ends as if cancelled, so
        // a headless host never hangs.
        bool closing = false;
        while (!Ended(data) && IsWindow(dialog)) {
            if (!closing && driver && driver->WaitForInput(dialog)) continue;
            if (Ended(data) || !IsWindow(dialog)) break;  // ended by the driver's last action
            if (closing) {
                ForceEnd(data, 0);
                break;
            }
            closing = true;
            UserCloseDialog(dialog);
        }
        INT_PTR result = 0;
        if (!IsWindow(dialog)) {
            // Destroyed from inside (by its own procedure): the platform answers the end code
            // if one was given, else 0.
            Ended(data, &result);
            if (driver) driver->DialogEnded(dialog, result);
            return result;
        }
        Ended(data, &result);
        if (driver) driver->DialogEnded(dialog, result);
        DestroyWindow(dialog);
        return result;
    });
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    return tarnhost::NoThrow<BOOL>(FALSE, [&]() -> BOOL {
        auto data = tarnhost::detail::DialogDataOf(dialog);
        if (!data) return FALSE;
        bool modal;
        bool ending = false;
        {
            std::lock_guard lock(data->mutex);
            modal = data->modal;
            if (modal && !data->ended) {
                data->ended = true;
                data->result = result;
                ending = true;
            }
        }
        // A front end waiting for the user in its driver learns here that it can stop waiting.
        if (ending) tarnhost::NotifyWindowChanged(dialog, tarnhost::WindowChange::State);
        // A dialog that is not modal is hidden, as the platform does; its owner destroys it.
        if (!modal) tarnhost::ShowWindow(dialog, false);
        return TRUE;
    });
}

}  // extern "C"
