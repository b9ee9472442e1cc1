// The render-effects panel: the host's IRendParams, a window holding rollup pages stacked top
// to bottom. An effect's parameter dialog object adds its pages here (directly, or through a
// parameter map, CreateRParamMap); the host application owns the panel.
//
// Each page is a dialog built from a module's template as a child of the panel's window; it
// receives WM_INITDIALOG with the page's parameter while it is added and is then shown.
// Thread safety: a panel may be used from one thread at a time; pages are windows like any
// other (tarnhost/Windows.h).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ParamMap.h"
#include "win32.h"

namespace tarnhost {

class RenderEffectsPanel final : public IRendParams {
public:
    struct Page {
        HWND window = nullptr;
        std::string title;
        DWORD flags = 0;
        LPARAM param = 0;
        HINSTANCE module = nullptr;
        DLGPROC proc = nullptr;
    };

    RenderEffectsPanel();
    // Deletes the pages still open, then the panel's window.
    ~RenderEffectsPanel();
    RenderEffectsPanel(const RenderEffectsPanel&) = delete;
    RenderEffectsPanel& operator=(const RenderEffectsPanel&) = delete;

    HWND Window() const { return window_; }
    void SetTime(TimeValue t);

    TimeValue GetTime() override;
    // Null when the template is missing or cannot be built (the reason: LastError()).
    HWND AddRollupPage(HINSTANCE module, LPCSTR dlgTemplate, DLGPROC proc, LPCSTR title,
                       LPARAM param = 0, DWORD flags = 0) override;
    void DeleteRollupPage(HWND page) override;

    // The open pages, top to bottom.
    std::vector<Page> Pages() const;
    // The first open page with this title, or null.
    HWND FindPage(std::string_view title) const;
    const std::string& LastError() const { return lastError_; }

private:
    void Restack();

    HWND window_ = nullptr;
    mutable std::mutex mutex_;
    TimeValue time_ = 0;
    std::vector<Page> pages_;
    std::string lastError_;
};

// Parameter maps made with CreateRParamMap that have not been destroyed.
std::size_t LiveParamMapCount();

}  // namespace tarnhost
