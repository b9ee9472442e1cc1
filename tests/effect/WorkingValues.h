// The effect's working values as a host can see them: the reset values and the Alpha greying of
// its parameter page, which come from the last pass (or construction), not from the block.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include "SpecialFX.h"
#include "resources/resource.h"
#include "tarnhost/Controls.h"
#include "tarnhost/RenderPanel.h"

namespace tarnwick_test {

struct WorkingValues {
    int red, green, blue, alpha;
    bool ignoreBg;
    bool operator==(const WorkingValues&) const = default;
};

inline void PrintTo(const WorkingValues& w, std::ostream* os) {
    *os << "{red " << w.red << ", green " << w.green << ", blue " << w.blue << ", alpha " << w.alpha
        << (w.ignoreBg ? ", ignore bg}" : "}");
}

// Opens the effect's parameter page on a panel of its own, reads it and closes it again.
inline WorkingValues ReadWorkingValues(Effect& effect) {
    tarnhost::RenderEffectsPanel panel;
    SFXParamDlg* dlg = effect.CreateEffectDialog(&panel);
    EXPECT_NE(dlg, nullptr);
    if (dlg == nullptr) return {-1, -1, -1, -1, false};
    HWND page = panel.FindPage("Tarnwick Effect");
    auto reset = [&](int id) {
        auto s = tarnhost::ReadSpinner(GetDlgItem(page, id));
        EXPECT_TRUE(s.has_value()) << "spinner " << id;
        return s ? static_cast<int>(s->reset) : -1;
    };
    auto alpha = tarnhost::ReadSpinner(GetDlgItem(page, IDC_ALPHA_SPIN));
    const WorkingValues w{reset(IDC_RED_SPIN), reset(IDC_GREEN_SPIN), reset(IDC_BLUE_SPIN),
                          reset(IDC_ALPHA_SPIN), alpha && alpha->enabled};
    dlg->DestroyDialog();
    return w;
}

}  // namespace tarnwick_test
