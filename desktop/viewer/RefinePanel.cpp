#include "viewer/RefinePanel.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarnwick_desktop {

namespace {

QSpinBox* IntBox(int min, int max, const QString& name, const QString& tip) {
    auto* b = new QSpinBox;
    b->setRange(min, max);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setKeyboardTracking(false);
    return b;
}

QDoubleSpinBox* RealBox(double min, double max, double step, const QString& name, const QString& tip) {
    auto* b = new QDoubleSpinBox;
    b->setRange(min, max);
    b->setDecimals(2);
    b->setSingleStep(step);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setKeyboardTracking(false);
    return b;
}

enum MaskKind { kNoMask, kRectangle, kMaskFile };
constexpr const char* kMaskNames[2] = {"garbage", "holdout"};

}  // namespace

RefinePanel::RefinePanel(bool keyRule, QWidget* parent) : QWidget(parent), keyRule_(keyRule) {
    setObjectName("refinePanel");
    distance_ = new QComboBox;
    distance_->setObjectName("distance");
    distance_->addItem(tr("box"));
    distance_->addItem(tr("difference"));
    distance_->setToolTip(tr("--distance: box, the thresholds' box with soft edges beyond it; difference, the "
                             "thresholds and light range say what is surely backing and the rest is keyed by colour "
                             "difference against the backing estimated under the subject (softness is not used)"));
    softness_ = IntBox(0, 255, "softness", tr("--softness: alpha rises over this many threshold units beyond the key's box"));
    lightLo_ = RealBox(0.0, 16.0, 0.05, "lightLo", tr("--screen-light LO: the darkest the backing may be, times the key"));
    lightHi_ = RealBox(0.0, 16.0, 0.05, "lightHi", tr("--screen-light HI: the brightest the backing may be, times the key"));
    despill_ = new QCheckBox(tr("Despill"));
    despill_->setObjectName("despill");
    strength_ = RealBox(0.0, 1.0, 0.05, "despillStrength", tr("--despill-strength: 0..1"));
    limit_ = new QComboBox;
    limit_->setObjectName("despillLimit");
    limit_->addItem(tr("average"));
    limit_->addItem(tr("max"));
    despeckle_ = IntBox(0, 1 << 24, "despeckle", tr("--despeckle: islands and holes smaller than this many pixels go"));
    shrink_ = IntBox(0, 4096, "shrink", tr("--shrink: a disc of this radius, in pixels"));
    grow_ = IntBox(0, 4096, "grow", tr("--grow: a disc of this radius, in pixels"));
    feather_ = IntBox(0, 4096, "feather", tr("--feather: a Gaussian of sigma R/2"));
    keepAlpha_ = new QCheckBox(tr("Keep the input's alpha"));
    keepAlpha_->setObjectName("keepAlpha");
    keepAlpha_->setToolTip(tr("--keep-alpha: the input's own alpha multiplied into the matte"));
    defaults_ = new QPushButton(tr("Defaults (--refine)"));
    defaults_->setObjectName("refineDefaults");
    off_ = new QPushButton(tr("All off"));
    off_->setObjectName("refineOff");

    auto* form = new QFormLayout;
    form->addRow(tr("Distance"), distance_);
    form->addRow(tr("Softness"), softness_);
    auto* light = new QHBoxLayout;
    light->addWidget(lightLo_);
    light->addWidget(lightHi_);
    form->addRow(tr("Screen light"), light);
    form->addRow(despill_);
    form->addRow(tr("Strength"), strength_);
    form->addRow(tr("Limit"), limit_);
    form->addRow(tr("Despeckle"), despeckle_);
    form->addRow(tr("Shrink"), shrink_);
    form->addRow(tr("Grow"), grow_);
    form->addRow(tr("Feather"), feather_);
    BuildMask(0, form);
    BuildMask(1, form);
    form->addRow(keepAlpha_);
    if (!keyRule_) {
        // Not the effect's: its own rule keys, and its pass sets every pixel's alpha.
        form->setRowVisible(distance_, false);
        form->setRowVisible(softness_, false);
        form->setRowVisible(light, false);
        form->setRowVisible(keepAlpha_, false);
        defaults_->hide();
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaults_);
    buttons->addWidget(off_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(buttons);
    all->addLayout(form);
    all->addStretch();
    Show({});

    int id = 1;
    for (QSpinBox* b : {softness_, despeckle_, shrink_, grow_, feather_, masks_[0].x, masks_[0].y, masks_[0].width,
                        masks_[0].height, masks_[1].x, masks_[1].y, masks_[1].width, masks_[1].height}) {
        connect(b, &QSpinBox::valueChanged, this, [this, id] { Changed(id); });
        connect(b, &QSpinBox::editingFinished, this, &RefinePanel::editDone);
        ++id;
    }
    for (QDoubleSpinBox* b : {lightLo_, lightHi_, strength_}) {
        connect(b, &QDoubleSpinBox::valueChanged, this, [this, id] { Changed(id); });
        connect(b, &QDoubleSpinBox::editingFinished, this, &RefinePanel::editDone);
        ++id;
    }
    connect(despill_, &QCheckBox::toggled, this, [this] { Changed(0); });
    connect(keepAlpha_, &QCheckBox::toggled, this, [this] { Changed(0); });
    connect(limit_, &QComboBox::currentIndexChanged, this, [this] { Changed(0); });
    connect(distance_, &QComboBox::currentIndexChanged, this, [this] { Changed(0); });
    connect(defaults_, &QPushButton::clicked, this, [this] {
        Show(tarnwick_refine::RefineDefaults());
        Changed(0);
    });
    connect(off_, &QPushButton::clicked, this, [this] {
        Show({});
        Changed(0);
    });
}

void RefinePanel::BuildMask(int which, QFormLayout* form) {
    const QString name = kMaskNames[which];
    MaskControls& m = masks_[which];
    m.kind = new QComboBox;
    m.kind->setObjectName(name + "Kind");
    m.kind->addItems({tr("None"), tr("Rectangle"), tr("Mask file")});
    m.kind->setToolTip(which == 0 ? tr("--garbage: transparent outside a rectangle or a mask image")
                                  : tr("--holdout: opaque inside a rectangle or a mask image"));
    m.x = IntBox(0, 65535, name + "X", tr("X, image pixels from the left"));
    m.y = IntBox(0, 65535, name + "Y", tr("Y, image pixels from the top"));
    m.width = IntBox(1, 65535, name + "Width", tr("W, image pixels"));
    m.height = IntBox(1, 65535, name + "Height", tr("H, image pixels"));
    m.draw = new QPushButton(tr("Draw"));
    m.draw->setObjectName(name + "Draw");
    m.draw->setToolTip(tr("Drag the rectangle on the picture"));
    m.file = new QLineEdit;
    m.file->setObjectName(name + "File");
    m.file->setPlaceholderText(tr("mask image, or frames such as mask.####.png"));
    m.choose = new QPushButton(tr("Choose..."));
    m.choose->setObjectName(name + "Choose");
    auto* rect = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(m.x), static_cast<QWidget*>(m.y), static_cast<QWidget*>(m.width),
                       static_cast<QWidget*>(m.height), static_cast<QWidget*>(m.draw)})
        rect->addWidget(w);
    auto* file = new QHBoxLayout;
    file->addWidget(m.file);
    file->addWidget(m.choose);
    form->addRow(which == 0 ? tr("Garbage matte") : tr("Holdout matte"), m.kind);
    form->addRow(tr("X Y W H"), rect);
    form->addRow(tr("File"), file);
    connect(m.kind, &QComboBox::currentIndexChanged, this, [this, which](int kind) {
        if (showing_) return;
        // A rectangle starts as the whole frame, to be narrowed.
        if (kind == kRectangle && masks_[which].width->value() == 1 && masks_[which].height->value() == 1) {
            const QSignalBlocker a(masks_[which].width), b(masks_[which].height);
            masks_[which].width->setValue(frameSize_.width());
            masks_[which].height->setValue(frameSize_.height());
        }
        Changed(0);
    });
    connect(m.draw, &QPushButton::clicked, this, [this, which] { emit drawRequested(which); });
    connect(m.file, &QLineEdit::editingFinished, this, [this, which] {
        if (masks_[which].kind->currentIndex() == kMaskFile && MaskSetting(which) != saidMask_[which]) Changed(0);
    });
    connect(m.choose, &QPushButton::clicked, this, [this, which] { ChooseMaskFile(which); });
}

void RefinePanel::ChooseMaskFile(int which) {
    QFileDialog dialog(this, which == 0 ? tr("Garbage matte (an image, or frames such as mask.####.png)")
                                        : tr("Holdout matte (an image, or frames such as mask.####.png)"),
                       masks_[which].file->text().isEmpty() ? folder_ : masks_[which].file->text());
    dialog.setObjectName("maskFileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);  // a frame pattern names no file
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    {
        const QSignalBlocker a(masks_[which].kind);
        masks_[which].kind->setCurrentIndex(kMaskFile);
        masks_[which].file->setText(dialog.selectedFiles().first());
    }
    Changed(0);
}

void RefinePanel::SetMaskRect(int which, QRect box) {
    if (box.isEmpty()) return;
    showing_ = true;
    MaskControls& m = masks_[which];
    m.kind->setCurrentIndex(kRectangle);
    m.x->setValue(box.x());
    m.y->setValue(box.y());
    m.width->setValue(box.width());
    m.height->setValue(box.height());
    showing_ = false;
    Changed(0);
}

std::optional<tarnwick_refine::MaskSource> RefinePanel::MaskSetting(int which) const {
    const MaskControls& m = masks_[which];
    switch (m.kind->currentIndex()) {
    case kRectangle:
        return tarnwick_refine::MaskSource{
            tarnwick_refine::PixelRect{m.x->value(), m.y->value(), m.width->value(), m.height->value()}, {}};
    case kMaskFile:
        // No file named yet: no mask yet.
        if (m.file->text().trimmed().isEmpty()) return std::nullopt;
        return tarnwick_refine::MaskSource{std::nullopt, m.file->text().trimmed().toStdString()};
    default: return std::nullopt;
    }
}

void RefinePanel::ShowMask(int which, const std::optional<tarnwick_refine::MaskSource>& s) {
    MaskControls& m = masks_[which];
    m.kind->setCurrentIndex(!s ? kNoMask : s->rect ? kRectangle : kMaskFile);
    const tarnwick_refine::PixelRect r = s && s->rect ? *s->rect : tarnwick_refine::PixelRect{0, 0, 1, 1};
    m.x->setValue(r.x);
    m.y->setValue(r.y);
    m.width->setValue(r.width);
    m.height->setValue(r.height);
    m.file->setText(s && !s->rect ? QString::fromStdString(s->file) : QString());
    saidMask_[which] = s;
}

tarnwick_refine::RefineSettings RefinePanel::Settings() const {
    tarnwick_refine::RefineSettings s = unseen_;
    if (keyRule_) {
        s.distance = distance_->currentIndex() == 1 ? tarnwick_refine::KeyDistance::Difference
                                                    : tarnwick_refine::KeyDistance::Box;
        s.softness = softness_->value();
        s.lightLo = lightLo_->value();
        s.lightHi = lightHi_->value();
        s.keepAlpha = keepAlpha_->isChecked();
    }
    s.despill = despill_->isChecked();
    s.despillStrength = strength_->value();
    s.despillLimit = limit_->currentIndex() == 1 ? tarnwick_refine::DespillLimit::Max : tarnwick_refine::DespillLimit::Average;
    s.despeckle = despeckle_->value();
    s.shrink = shrink_->value();
    s.grow = grow_->value();
    s.feather = feather_->value();
    s.garbage = MaskSetting(0);
    s.holdout = MaskSetting(1);
    return s;
}

void RefinePanel::Show(const tarnwick_refine::RefineSettings& s) {
    showing_ = true;
    unseen_ = tarnwick_refine::RefineSettings{};
    if (!keyRule_) {
        unseen_.distance = s.distance;
        unseen_.softness = s.softness;
        unseen_.lightLo = s.lightLo;
        unseen_.lightHi = s.lightHi;
        unseen_.keepAlpha = s.keepAlpha;
    }
    distance_->setCurrentIndex(s.distance == tarnwick_refine::KeyDistance::Difference ? 1 : 0);
    softness_->setValue(s.softness);
    lightLo_->setValue(s.lightLo);
    lightHi_->setValue(s.lightHi);
    keepAlpha_->setChecked(s.keepAlpha);
    despill_->setChecked(s.despill);
    strength_->setValue(s.despillStrength);
    limit_->setCurrentIndex(s.despillLimit == tarnwick_refine::DespillLimit::Max ? 1 : 0);
    despeckle_->setValue(s.despeckle);
    shrink_->setValue(s.shrink);
    grow_->setValue(s.grow);
    feather_->setValue(s.feather);
    ShowMask(0, s.garbage);
    ShowMask(1, s.holdout);
    UpdateEnabled();
    showing_ = false;
}

void RefinePanel::UpdateEnabled() {
    // The colour difference makes its own partial alpha: softness is kept, but not used.
    softness_->setEnabled(distance_->currentIndex() == 0);
    strength_->setEnabled(despill_->isChecked());
    limit_->setEnabled(despill_->isChecked());
    for (MaskControls& m : masks_) {
        const int kind = m.kind->currentIndex();
        for (QWidget* w : {static_cast<QWidget*>(m.x), static_cast<QWidget*>(m.y), static_cast<QWidget*>(m.width),
                           static_cast<QWidget*>(m.height)})
            w->setEnabled(kind == kRectangle);
        m.file->setEnabled(kind == kMaskFile);
    }
}

void RefinePanel::Changed(int control) {
    if (showing_) return;
    UpdateEnabled();
    saidMask_[0] = MaskSetting(0);
    saidMask_[1] = MaskSetting(1);
    emit changed(control);
}

}  // namespace tarnwick_desktop
