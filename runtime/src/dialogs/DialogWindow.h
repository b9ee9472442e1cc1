// Internal state of a dialog window, shared by the dialog class and the modal loop.
#pragma once

#include <atomic>
#include <mutex>

#include "tarnhost/Dialogs.h"

namespace tarnhost::detail {

struct DialogData : WindowData {
    DLGPROC proc = nullptr;
    DialogTemplate dialogTemplate;
    HINSTANCE module = nullptr;
    int baseX = 6;   // average character width, pixels
    int baseY = 13;  // character height, pixels
    HWND initialFocus = nullptr;  // see DialogInitialFocus

    std::mutex mutex;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
};

std::shared_ptr<DialogData> DialogDataOf(HWND dialog);

// Builds the dialog window and its controls and sends WM_SETFONT; WM_INITDIALOG is the
// caller's. Null, with *error, when a control's class is not registered.
HWND BuildDialog(const DialogTemplate& dialogTemplate, HINSTANCE module, HWND parent, DLGPROC proc,
                 bool modal, std::string* error);
// Sends WM_INITDIALOG and shows the dialog when `show`.
void InitialiseDialog(HWND dialog, LPARAM param, bool show);

}  // namespace tarnhost::detail
