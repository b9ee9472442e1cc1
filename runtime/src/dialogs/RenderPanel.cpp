// The render-effects panel and its rollup pages: which pages are open, in which order, under
// which titles, and where each sits. The windows themselves are the platform's
// (dialogs/RenderPanelWindows.h).
#include "tarnhost/RenderPanel.h"

#include <algorithm>

#include "dialogs/RenderPanelWindows.h"
#include "util/NoThrow.h"

namespace tarnhost {

RenderEffectsPanel::RenderEffectsPanel() { window_ = panel::MakePanelWindow(); }

// Pages() hands back a copy, so DeleteRollupPage can erase from pages_ while this loop runs. The
// pages go first because they are children of window_, which is destroyed last.
RenderEffectsPanel::~RenderEffectsPanel() {
    for (const Page& page : Pages()) DeleteRollupPage(page.window);
    if (window_ != nullptr) panel::Destroy(window_);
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
        if (window_ == nullptr) {
            lastError_ = "the panel has no window";
            return nullptr;
        }
        std::string why;
        // The page's procedure gets WM_INITDIALOG inside this call, before the page is in pages_,
        // so FindPage and Pages do not report it yet at that point.
        HWND page = panel::MakePage(window_, module, dlgTemplate, proc, param, &why);
        if (page == nullptr) {
            lastError_ = std::move(why);
            return nullptr;
        }
        {
            // The lock covers only the list. It ends before Restack, which takes mutex_ itself
            // through Pages().
            std::lock_guard lock(mutex_);
            pages_.push_back({page, title ? title : "", flags, param, module, proc});
        }
        Restack();
        panel::ShowPage(page);
        return page;
    });
}

void RenderEffectsPanel::DeleteRollupPage(HWND page) {
    tarnhost::NoThrow([&] {
        {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(pages_.begin(), pages_.end(),
                                   [&](const Page& p) { return p.window == page; });
            // A window that is not in the list is left alone, so deleting the same page twice does
            // nothing the second time. The entry is erased before the window is destroyed, so a
            // nested call for the same page also stops here.
            if (it == pages_.end()) return;
            pages_.erase(it);
        }
        panel::Destroy(page);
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

// Top to bottom in the order they were added, 4 units apart.
void RenderEffectsPanel::Restack() {
    // Pages of height 100 and 50 land at y = 0 and y = 104, and a third would start at 158.
    int y = 0;
    for (const Page& p : Pages()) {
        panel::MovePage(p.window, y);
        y += panel::PageHeight(p.window) + 4;
    }
}

}  // namespace tarnhost
