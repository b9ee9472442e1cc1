// The render-effects panel and its rollup pages.
#include "tarnhost/RenderPanel.h"

#include <algorithm>

#include "tarnhost/Dialogs.h"
#include "tarnhost/Windows.h"
#include "util/NoThrow.h"

namespace tarnhost {

RenderEffectsPanel::RenderEffectsPanel() {
    window_ = CreateWindowFrom({.className = "",
                                .text = "Render Effects",
                                .style = ws::Caption | ws::SysMenu,
                                .rect = {0, 0, 340, 600},
                                .proc = DefWindowProc});
}

RenderEffectsPanel::~RenderEffectsPanel() {
    for (const Page& page : Pages()) DeleteRollupPage(page.window);
    DestroyWindow(window_);
}

void RenderEffectsPanel::SetTime(TimeValue t) {
    std::lock_guard lock(mutex_);
    time_ = t;
}

TimeValue RenderEffectsPanel::GetTime() {
    std::lock_guard lock(mutex_);
    return time_;
}

HWND RenderEffectsPanel::AddRollupPage(HINSTANCE module, LPCSTR dlgTemplate, DLGPROC proc,
                                       LPCSTR title, LPARAM param, DWORD flags) {
    return tarnhost::NoThrow<HWND>(nullptr, [&]() -> HWND {
        std::string error;
        auto t = LoadDialogTemplate(module, dlgTemplate, &error);
        HWND page = nullptr;
        if (t) {
            // The page is shown by the panel once it is in place, whatever its template says.
            DialogTemplate hidden = *t;
            hidden.style &= ~ws::Visible;
            page = CreateDialogFromTemplate(hidden, module, window_, proc, param, &error);
        }
        if (!page) {
            lastError_ = error.empty() ? "the page could not be made" : error;
            return nullptr;
        }
        {
            std::lock_guard lock(mutex_);
            pages_.push_back({page, title ? title : "", flags, param, module, proc});
        }
        Restack();
        ShowWindow(page, true);
        return page;
    });
}

void RenderEffectsPanel::DeleteRollupPage(HWND page) {
    tarnhost::NoThrow([&] {
        {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(pages_.begin(), pages_.end(),
                                   [&](const Page& p) { return p.window == page; });
            if (it == pages_.end()) return;
            pages_.erase(it);
        }
        DestroyWindow(page);
        Restack();
    });
}

std::vector<RenderEffectsPanel::Page> RenderEffectsPanel::Pages() const {
    std::lock_guard lock(mutex_);
    return pages_;
}

HWND RenderEffectsPanel::FindPage(std::string_view title) const {
    std::lock_guard lock(mutex_);
    for (const Page& p : pages_)
        if (p.title == title) return p.window;
    return nullptr;
}

void RenderEffectsPanel::Restack() {
    int y = 0;
    for (const Page& p : Pages()) {
        Rect r = WindowRect(p.window);
        SetWindowRect(p.window, {0, y, r.width, r.height});
        y += r.height + 4;
    }
}

}  // namespace tarnhost
