// The matte refinement's controls, a tab beside the plug-in's dialog: one for every stage the
// command line takes for the filter (--refine's defaults, softness, the light range, despill
// with its strength and limit, despeckle, shrink, grow, feather). Each change says the settings
// the controls now hold, with the control it came from, so a drag on one spinner can make one
// undo step.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include "refine/RefineSettings.h"

namespace tarnwick_desktop {

class RefinePanel final : public QWidget {
    Q_OBJECT
public:
    explicit RefinePanel(QWidget* parent = nullptr);

    tarnwick_refine::RefineSettings Settings() const;
    // Shows `s` without saying it changed (an undo, the settings read at the start).
    void Show(const tarnwick_refine::RefineSettings& s);

    // The controls, by the command line's option names (tests drive them).
    QSpinBox* Softness() const { return softness_; }
    QDoubleSpinBox* LightLo() const { return lightLo_; }
    QDoubleSpinBox* LightHi() const { return lightHi_; }
    QCheckBox* Despill() const { return despill_; }
    QDoubleSpinBox* DespillStrength() const { return strength_; }
    QComboBox* DespillLimit() const { return limit_; }
    QSpinBox* Despeckle() const { return despeckle_; }
    QSpinBox* Shrink() const { return shrink_; }
    QSpinBox* Grow() const { return grow_; }
    QSpinBox* Feather() const { return feather_; }
    QPushButton* Defaults() const { return defaults_; }
    QPushButton* Off() const { return off_; }

signals:
    // `control`: which control changed (0 for the buttons, which set many at once); `editDone`:
    // the control's edit ended (focus left, Enter), so the next change starts a step of its own.
    void changed(int control);
    void editDone();

private:
    void Changed(int control);

    QSpinBox* softness_;
    QDoubleSpinBox* lightLo_;
    QDoubleSpinBox* lightHi_;
    QCheckBox* despill_;
    QDoubleSpinBox* strength_;
    QComboBox* limit_;
    QSpinBox* despeckle_;
    QSpinBox* shrink_;
    QSpinBox* grow_;
    QSpinBox* feather_;
    QPushButton* defaults_;
    QPushButton* off_;
    bool showing_ = false;
    // What the panel has no control for (masks, keeping the input's alpha), kept as read.
    tarnwick_refine::RefineSettings unseen_;
};

}  // namespace tarnwick_desktop
