/*
 * Ties an effect's dialog object, the panel it fills and the widget showing that panel into one
 * lifetime and one current time.
 */
#include "dialogs/EffectPages.h"

#include "tarnhost/References.h"
#include "tarnhost/Time.h"

namespace tarnwick_desktop {

EffectPages::EffectPages(Effect& effect, QWidget* parent)
    : effect_(effect), panel_(std::make_unique<tarnhost::RenderEffectsPanel>()) {
    dialog_ = effect_.CreateEffectDialog(panel_.get());
    view_ = new RollupPanel(*panel_, parent);
}

EffectPages::~EffectPages() {
    // Goes first, while the panel it was created on still exists; panel_ is freed after this body.
    if (dialog_) dialog_->DestroyDialog();
    dialog_ = nullptr;
    delete view_.data();  // the pages' widgets, wherever they were docked
}

DialogView* EffectPages::ParameterPage() const { return view_ ? view_->PageView(kEffectPageTitle) : nullptr; }

void EffectPages::SetFrame(long long frame) {
    const TimeValue t = static_cast<TimeValue>(frame * tarnhost::kTicksPerFrame);
    panel_->SetTime(t);
    if (dialog_) dialog_->SetDialogTime(t);
    // Sent last, so the refresh finds the new time already set.
    tarnhost::SendRefMessage(effect_, REFMSG_CHANGE);
}

}  // namespace tarnwick_desktop
