// The matte refinement's controls, a tab beside the plug-in's dialog or the effect's page: one
// for every stage the command line takes for the key in use. The filter's: --refine's defaults,
// the distance (the box with soft edges, or the colour difference), softness, the light range,
// despill with its strength and limit, despeckle, shrink, grow, feather, garbage and holdout
// mattes (a rectangle typed or drawn on the picture, or a mask file), keeping the input's alpha.
// The effect keys by its own rule, so the distance, soft edges, the light range and keeping the
// alpha are not offered for it (nor --refine, which the effect has not).
// Each change says the settings the controls now hold, with the control it came from, so a drag
// on one spinner can make one undo step.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <optional>

#include "refine/RefineSettings.h"

class QFormLayout;

namespace tarnwick_desktop {

class RefinePanel final : public QWidget {
    Q_OBJECT
public:
    // `keyRule`: the filter's key, whose rule the refinement may change (softness, light range).
    explicit RefinePanel(bool keyRule, QWidget* parent = nullptr);

    tarnwick_refine::RefineSettings Settings() const;
    // Shows `s` without saying it changed (an undo, the settings read at the start).
    void Show(const tarnwick_refine::RefineSettings& s);
    bool KeyRule() const { return keyRule_; }

    // A garbage (0) or holdout (1) matte's controls.
    struct MaskControls {
        QComboBox* kind;  // none, rectangle, mask file
        QSpinBox *x, *y, *width, *height;
        QPushButton* draw;  // the next drag on the picture draws the rectangle
        QLineEdit* file;
        QPushButton* choose;
    };
    const MaskControls& Mask(int which) const { return masks_[which]; }
    // Makes `which`'s matte the rectangle `box` (image pixels), as a change of the person's.
    void SetMaskRect(int which, QRect box);
    // Where the mask files' dialog opens first.
    void SetStartFolder(const QString& folder) { folder_ = folder; }
    // The frame's size: a rectangle chosen in the box starts as the whole frame.
    void SetFrameSize(QSize size) { frameSize_ = size; }

    // The controls, by the command line's option names (tests drive them).
    QComboBox* Distance() const { return distance_; }  // box, difference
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
    QCheckBox* KeepAlpha() const { return keepAlpha_; }
    QPushButton* Defaults() const { return defaults_; }
    QPushButton* Off() const { return off_; }

signals:
    // `control`: which control changed (0 for the buttons, boxes and fields, which make a step
    // each); `editDone`: the control's edit ended (focus left, Enter), so the next change starts
    // a step of its own.
    void changed(int control);
    void editDone();
    // The person asked to draw `which`'s rectangle on the picture (0 garbage, 1 holdout).
    void drawRequested(int which);

private:
    void Changed(int control);
    void BuildMask(int which, QFormLayout* form);
    void ShowMask(int which, const std::optional<tarnwick_refine::MaskSource>& m);
    std::optional<tarnwick_refine::MaskSource> MaskSetting(int which) const;
    void ChooseMaskFile(int which);
    void UpdateEnabled();

    bool keyRule_;
    QComboBox* distance_;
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
    QCheckBox* keepAlpha_;
    QPushButton* defaults_;
    QPushButton* off_;
    MaskControls masks_[2];
    QString folder_;
    QSize frameSize_{1, 1};
    bool showing_ = false;
    // What the panel shows no control for (the effect's: distance, softness, light range, keep alpha),
    // kept as read.
    tarnwick_refine::RefineSettings unseen_;
    // Each mask as last said, so a file field left unchanged says nothing.
    std::optional<tarnwick_refine::MaskSource> saidMask_[2];
};

}  // namespace tarnwick_desktop
