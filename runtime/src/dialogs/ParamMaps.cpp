// Parameter maps: a rollup page whose controls show a parameter block's values and write the
// user's edits back into it.
//
// The map binds each row of its control table to the page's controls when the page gets
// WM_INITDIALOG. A user edit (spinner, check box, swatch) is written into the block at the
// panel's time and the block's dependents are told with REFMSG_CHANGE. A refresh (Invalidate)
// only reads the block and sets the controls quietly: it never writes the block and makes no
// control send WM_COMMAND. Every page message is then handed to the user dialog procedure.
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ParamMap.h"
#include "CustomControls.h"
#include "tarnhost/ParamBlocks.h"
#include "tarnhost/RenderPanel.h"
#if !defined(_WIN32)
// The runtime's own window model; on Windows the same calls are the system's.
#include "tarnhost/Windows.h"
#endif
#include "util/NoThrow.h"
#include "util/Saturate.h"

namespace tarnhost {
namespace {

BYTE ToByte(float channel) {
    if (!(channel > 0.0f)) return 0;  // also NaN
    if (channel >= 1.0f) return 255;
    return static_cast<BYTE>(std::lround(channel * 255.0f));
}

float Shown(ParamDimension* dim, float stored) { return dim ? dim->Convert(stored) : stored; }
float Stored(ParamDimension* dim, float shown) { return dim ? dim->UnConvert(shown) : shown; }

class RParamMap final : public IParamMap {
public:
    RParamMap(ParamUIDesc* desc, int count, IParamArray* block, IRendParams* ip)
        : rows_(desc, desc + count), bound_(static_cast<std::size_t>(count)), block_(block),
          ip_(ip) {}
    ~RParamMap() { Unbind(); }

    void Invalidate() override;
    void SetParamBlock(IParamArray* block) override {
        block_ = block;
        Invalidate();
    }
    IParamArray* GetParamBlock() override { return block_; }
    void SetUserDlgProc(ParamMapUserDlgProc* proc) override;
    ParamMapUserDlgProc* GetUserDlgProc() override { return user_; }
    HWND GetHWnd() override { return IsWindow(page_) ? page_ : nullptr; }

    // The page exists: bind its controls and show the block.
    void Attach(HWND page);
    INT_PTR PageMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    // DestroyRParamMap: the handler's Dispose first, then the page.
    void Destroy();

private:
    struct Bound {
        ISpinnerControl* spin = nullptr;
        IColorSwatch* swatch = nullptr;
    };

    TimeValue Now() { return ip_ ? ip_->GetTime() : 0; }
    HWND Control(int id) { return GetDlgItem(page_, id); }
    void Bind();
    void Unbind();
    void Show(std::size_t row);
    void Write(std::size_t row);
    void TellDependents();
    bool IsFloat(int index);

    std::vector<ParamUIDesc> rows_;
    std::vector<Bound> bound_;
    IParamArray* block_;
    IRendParams* ip_;
    HWND page_ = nullptr;
    ParamMapUserDlgProc* user_ = nullptr;
    bool refreshing_ = false;
};

struct MapRegistry {
    std::mutex mutex;
    std::set<RParamMap*> live;
    std::unordered_map<HWND, RParamMap*> byPage;
};

MapRegistry& Registry() {
    static MapRegistry* r = new MapRegistry;
    return *r;
}

RParamMap* MapOfPage(HWND page) {
    auto& r = Registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byPage.find(page);
    return it == r.byPage.end() ? nullptr : it->second;
}

INT_PTR CALLBACK MapPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    RParamMap* map = MapOfPage(page);
    if (message == WM_INITDIALOG && !map) {
        // The page is being made: lParam is the map that asked for it.
        auto* maker = reinterpret_cast<RParamMap*>(lParam);
        {
            auto& r = Registry();
            std::lock_guard lock(r.mutex);
            if (!r.live.count(maker)) return FALSE;
        }
        maker->Attach(page);
        return TRUE;
    }
    // Everything else, a WM_INITDIALOG sent again included, is the page's message.
    return map ? map->PageMessage(page, message, wParam, lParam) : FALSE;
}

void RParamMap::Attach(HWND page) {
    if (page_ == page) return;
    page_ = page;
    {
        auto& r = Registry();
        std::lock_guard lock(r.mutex);
        r.byPage[page] = this;
    }
    Bind();
    Invalidate();
}

void RParamMap::Bind() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ParamUIDesc& d = rows_[i];
        if (d.type == TYPE_SPINNER) {
            ISpinnerControl* spin = GetISpinner(Control(d.ctrlIDs[1]));
            if (!spin) continue;
            spin->LinkToEdit(Control(d.ctrlIDs[0]), d.spinType);
            if (d.spinType == EDITTYPE_INT) spin->SetLimits(RoundToInt(d.low), RoundToInt(d.high), FALSE);
            else spin->SetLimits(d.low, d.high, FALSE);
            spin->SetScale(d.scale);
            bound_[i].spin = spin;
        } else if (d.type == TYPE_COLORSWATCH) {
            bound_[i].swatch = GetIColorSwatch(Control(d.ctrlIDs[0]), 0, "");
        }
    }
}

void RParamMap::Unbind() {
    for (Bound& b : bound_) {
        if (b.spin) ReleaseISpinner(b.spin);
        if (b.swatch) ReleaseIColorSwatch(b.swatch);
        b = {};
    }
}

bool RParamMap::IsFloat(int index) {
    IParamBlock* pb = block_ ? block_->GetParamBlock() : nullptr;
    return pb && index >= 0 && index < pb->NumParams() && pb->GetParameterType(index) == TYPE_FLOAT;
}

void RParamMap::Invalidate() {
    if (!block_ || !IsWindow(page_) || refreshing_) return;
    refreshing_ = true;
    NoThrow([&] {
        for (std::size_t i = 0; i < rows_.size(); ++i) Show(i);
    });
    refreshing_ = false;
}

void RParamMap::Show(std::size_t row) {
    const ParamUIDesc& d = rows_[row];
    const TimeValue t = Now();
    Interval valid = FOREVER;
    switch (d.type) {
    case TYPE_SPINNER: {
        ISpinnerControl* spin = bound_[row].spin;
        if (!spin) return;
        float f = 0;
        int v = 0;
        if (IsFloat(d.pbIndex)) {
            if (block_->GetValue(d.pbIndex, t, f, valid)) spin->SetValue(Shown(d.dim, f), FALSE);
        } else if (block_->GetValue(d.pbIndex, t, v, valid)) {
            float shown = Shown(d.dim, static_cast<float>(v));
            if (d.spinType == EDITTYPE_INT) spin->SetValue(RoundToInt(shown), FALSE);
            else spin->SetValue(shown, FALSE);
        }
        return;
    }
    case TYPE_SINGLECHEKBOX: {
        int v = 0;
        if (block_->GetValue(d.pbIndex, t, v, valid))
            SendMessageA(Control(d.ctrlIDs[0]), BM_SETCHECK, v ? BST_CHECKED : BST_UNCHECKED, 0);
        return;
    }
    case TYPE_COLORSWATCH: {
        Color c;
        if (bound_[row].swatch && block_->GetValue(d.pbIndex, t, c, valid))
            bound_[row].swatch->SetColor(RGB(ToByte(c.r), ToByte(c.g), ToByte(c.b)), FALSE);
        return;
    }
    default:
        return;  // radio and multiple check boxes are not offered by this host
    }
}

void RParamMap::Write(std::size_t row) {
    const ParamUIDesc& d = rows_[row];
    if (!block_ || refreshing_) return;
    const TimeValue t = Now();
    BOOL written = FALSE;
    switch (d.type) {
    case TYPE_SPINNER: {
        ISpinnerControl* spin = bound_[row].spin;
        if (!spin) return;
        float shown = d.spinType == EDITTYPE_INT ? static_cast<float>(spin->GetIVal())
                                                 : spin->GetFVal();
        float stored = Stored(d.dim, shown);
        written = IsFloat(d.pbIndex) ? block_->SetValue(d.pbIndex, t, stored)
                                     : block_->SetValue(d.pbIndex, t, RoundToInt(stored));
        break;
    }
    case TYPE_SINGLECHEKBOX:
        written = block_->SetValue(d.pbIndex, t, IsDlgButtonChecked(page_, d.ctrlIDs[0]) ? 1 : 0);
        break;
    case TYPE_COLORSWATCH: {
        if (!bound_[row].swatch) return;
        COLORREF c = bound_[row].swatch->GetColor();
        written = block_->SetValue(d.pbIndex, t,
                                   Color(GetRValue(c) / 255.0f, GetGValue(c) / 255.0f,
                                         GetBValue(c) / 255.0f));
        break;
    }
    default:
        return;
    }
    if (written) TellDependents();
}

void RParamMap::TellDependents() {
    // The runtime's own blocks tell their dependents of every change themselves.
    IParamBlock* pb = block_ ? block_->GetParamBlock() : nullptr;
    if (pb && !IsHostParamBlock(pb)) pb->NotifyDependents(FOREVER, ~PartID{0}, REFMSG_CHANGE);
}

INT_PTR RParamMap::PageMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const ParamUIDesc& d = rows_[i];
            const bool edited =
                (d.type == TYPE_SPINNER && d.ctrlIDs[1] == id && code == CC_SPINNER_CHANGE) ||
                (d.type == TYPE_SINGLECHEKBOX && d.ctrlIDs[0] == id && code == BN_CLICKED) ||
                (d.type == TYPE_COLORSWATCH && d.ctrlIDs[0] == id && code == CC_COLOR_CHANGE);
            if (edited) Write(i);
        }
    }
    INT_PTR answer = FALSE;
    if (user_) answer = user_->HandleMessage(Now(), this, page, message, wParam, lParam);
    if (message == WM_DESTROY) {
        Unbind();
        auto& r = Registry();
        std::lock_guard lock(r.mutex);
        r.byPage.erase(page);
        page_ = nullptr;
    }
    return answer;
}

void RParamMap::SetUserDlgProc(ParamMapUserDlgProc* proc) {
    tarnhost::NoThrow([&] {
        ParamMapUserDlgProc* old = user_;
        user_ = proc;
        // The map owns its handler: one that is replaced is ended.
        if (old && old != proc) old->Dispose();
        if (proc && IsWindow(page_)) proc->HandleMessage(Now(), this, page_, WM_INITDIALOG, 0, 0);
    });
}

void RParamMap::Destroy() {
    if (ParamMapUserDlgProc* user = std::exchange(user_, nullptr)) user->Dispose();
    Unbind();
    HWND page = std::exchange(page_, nullptr);
    {
        auto& r = Registry();
        std::lock_guard lock(r.mutex);
        r.byPage.erase(page);
    }
    if (ip_ && IsWindow(page)) ip_->DeleteRollupPage(page);
    if (IsWindow(page)) DestroyWindow(page);  // a panel that did not delete it
}

}  // namespace

std::size_t LiveParamMapCount() {
    auto& r = Registry();
    std::lock_guard lock(r.mutex);
    return r.live.size();
}

}  // namespace tarnhost

void ParamMapUserDlgProc::SetThing(void*) {}

IParamMap* CreateRParamMap(ParamUIDesc* desc, int count, IParamArray* block, IRendParams* ip,
                           HINSTANCE module, LPCSTR dlgTemplate, LPCSTR title, DWORD flags) {
    return tarnhost::NoThrow<IParamMap*>(nullptr, [&]() -> IParamMap* {
        using namespace tarnhost;
        if (!ip || count < 0 || (count > 0 && !desc)) return nullptr;
        auto* map = new (std::nothrow) RParamMap(desc, count, block, ip);
        if (!map) return nullptr;
        {
            auto& r = Registry();
            std::lock_guard lock(r.mutex);
            r.live.insert(map);
        }
        HWND page = ip->AddRollupPage(module, dlgTemplate, MapPageProc, title,
                                      reinterpret_cast<LPARAM>(map), flags);
        if (!page) {
            {
                auto& r = Registry();
                std::lock_guard lock(r.mutex);
                r.live.erase(map);
            }
            delete map;
            return nullptr;
        }
        map->Attach(page);  // for a panel that did not pass the page its WM_INITDIALOG
        return map;
    });
}

void DestroyRParamMap(IParamMap* map) {
    tarnhost::NoThrow([&] {
        using namespace tarnhost;
        auto* m = static_cast<RParamMap*>(map);
        {
            auto& r = Registry();
            std::lock_guard lock(r.mutex);
            // Only maps made here and not yet destroyed: anything else is left alone.
            if (!map || !r.live.erase(m)) return;
        }
        m->Destroy();
        delete m;
    });
}
