// The key-colour image filter: keys a frame's alpha, or composites a foreground over it.
#pragma once

#include "filter/FilterConfig.h"
#include "host/ImageFilter.h"

class KeyAlphaFilter : public ImageFilter {
public:
    KeyAlphaFilter() = default;
    ~KeyAlphaFilter() override = default;

    const char* FilterTitle() override;
    const char* FilterAuthor() override;
    const char* FilterCopyright() override;
    DWORD FilterVersion() override;
    DWORD FilterCapabilities() override;
    int OpenAboutDialog(HWND parent) override;    // FilterDialogs.cpp
    int OpenControlDialog(HWND parent) override;  // FilterDialogs.cpp

    BOOL RunPass(HWND host) override;  // FilterPass.cpp

    DWORD ConfigSize() override;
    BOOL ReadConfig(const void* block) override;
    BOOL WriteConfig(void* block) override;

    // The Control dialog's procedure, reached through the dialog's forwarding procedure.
    INT_PTR ControlDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    FilterConfig config;
};
