// The filter's About and Control dialogs. Not built yet: both answer -1, as when a dialog
// cannot be created.
#include "filter/KeyAlphaFilter.h"

int KeyAlphaFilter::OpenAboutDialog(HWND /*parent*/) { return -1; }

int KeyAlphaFilter::OpenControlDialog(HWND /*parent*/) { return -1; }

INT_PTR KeyAlphaFilter::ControlDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
