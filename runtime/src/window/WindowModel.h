// The runtime's record of one window, and the table of live windows. Internal to the window
// area; everything else goes through tarnhost/Windows.h.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarnhost/Windows.h"

namespace tarnhost::detail {

struct WindowRecord {
    HWND handle = nullptr;
    HINSTANCE module = nullptr;
    WNDPROC proc = nullptr;
    std::string className;
    HWND parent = nullptr;

    std::mutex mutex;  // guards the fields below
    std::string text;
    int id = 0;
    DWORD style = 0;
    Rect rect;
    bool enabled = true;
    bool visible = false;
    bool destroying = false;
    std::vector<HWND> children;
    std::shared_ptr<WindowData> data;
    LONG_PTR userValue = 0;
};

// The record of a live window, or null for a stale or bogus handle.
std::shared_ptr<WindowRecord> FindWindow(HWND window);

}  // namespace tarnhost::detail
