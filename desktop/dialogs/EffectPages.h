// A render effect's parameter dialog object over a render-effects panel, shown in a rollup
// panel widget: what a host's render-effects window does when the effect is selected. The
// panel's time is the frame being edited; edits of animatable parameters set keys there.
#pragma once

#include <QWidget>
#include <QPointer>
#include <memory>

#include "dialogs/RollupPanel.h"
#include "SpecialFX.h"
#include "tarnhost/RenderPanel.h"

namespace tarnwick_desktop {

class EffectPages {
public:
    // Opens the effect's dialog object (CreateEffectDialog) on a panel of its own.
    EffectPages(Effect& effect, QWidget* parent);
    // Destroys the dialog object (DestroyDialog), the widget showing its pages, then the panel.
    ~EffectPages();
    EffectPages(const EffectPages&) = delete;
    EffectPages& operator=(const EffectPages&) = delete;

    bool Opened() const { return dialog_ != nullptr; }
    RollupPanel* Widget() const { return view_; }
    tarnhost::RenderEffectsPanel& Panel() { return *panel_; }
    DialogView* ParameterPage() const;
    Effect& EditedEffect() const { return effect_; }

    // Moves the panel to a frame's time and brings the page's controls up to date with the
    // block there (the effect's reference message 80 refreshes an open page).
    void SetFrame(long long frame);

private:
    Effect& effect_;
    std::unique_ptr<tarnhost::RenderEffectsPanel> panel_;
    SFXParamDlg* dialog_ = nullptr;
    QPointer<RollupPanel> view_;
};

// The title of the effect's parameter page.
inline constexpr const char* kEffectPageTitle = "Tarnwick Effect";

}  // namespace tarnwick_desktop
