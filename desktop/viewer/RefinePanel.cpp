#include "viewer/RefinePanel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarnwick_desktop {

namespace {

QSpinBox* IntBox(int max, const QString& name, const QString& tip) {
    auto* b = new QSpinBox;
    b->setRange(0, max);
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

}  // namespace

RefinePanel::RefinePanel(QWidget* parent) : QWidget(parent) {
    setObjectName("refinePanel");
    softness_ = IntBox(255, "softness", tr("--softness: alpha rises over this many threshold units beyond the key's box"));
    lightLo_ = RealBox(0.0, 16.0, 0.05, "lightLo", tr("--screen-light LO: the darkest the backing may be, times the key"));
    lightHi_ = RealBox(0.0, 16.0, 0.05, "lightHi", tr("--screen-light HI: the brightest the backing may be, times the key"));
    despill_ = new QCheckBox(tr("Despill"));
    despill_->setObjectName("despill");
    strength_ = RealBox(0.0, 1.0, 0.05, "despillStrength", tr("--despill-strength: 0..1"));
    limit_ = new QComboBox;
    limit_->setObjectName("despillLimit");
    limit_->addItem(tr("average"));
    limit_->addItem(tr("max"));
    despeckle_ = IntBox(1 << 24, "despeckle", tr("--despeckle: islands and holes smaller than this many pixels go"));
    shrink_ = IntBox(4096, "shrink", tr("--shrink: a disc of this radius, in pixels"));
    grow_ = IntBox(4096, "grow", tr("--grow: a disc of this radius, in pixels"));
    feather_ = IntBox(4096, "feather", tr("--feather: a Gaussian of sigma R/2"));
    defaults_ = new QPushButton(tr("Defaults (--refine)"));
    defaults_->setObjectName("refineDefaults");
    off_ = new QPushButton(tr("All off"));
    off_->setObjectName("refineOff");

    auto* form = new QFormLayout;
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
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaults_);
    buttons->addWidget(off_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(buttons);
    all->addLayout(form);
    all->addStretch();
    Show({});

    int id = 1;
    for (QSpinBox* b : {softness_, despeckle_, shrink_, grow_, feather_}) {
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
    connect(limit_, &QComboBox::currentIndexChanged, this, [this] { Changed(0); });
    connect(defaults_, &QPushButton::clicked, this, [this] {
        Show(tarnwick_refine::RefineDefaults());
        Changed(0);
    });
    connect(off_, &QPushButton::clicked, this, [this] {
        Show({});
        Changed(0);
    });
}

tarnwick_refine::RefineSettings RefinePanel::Settings() const {
    tarnwick_refine::RefineSettings s = unseen_;
    s.softness = softness_->value();
    s.lightLo = lightLo_->value();
    s.lightHi = lightHi_->value();
    s.despill = despill_->isChecked();
    s.despillStrength = strength_->value();
    s.despillLimit = limit_->currentIndex() == 1 ? tarnwick_refine::DespillLimit::Max : tarnwick_refine::DespillLimit::Average;
    s.despeckle = despeckle_->value();
    s.shrink = shrink_->value();
    s.grow = grow_->value();
    s.feather = feather_->value();
    return s;
}

void RefinePanel::Show(const tarnwick_refine::RefineSettings& s) {
    showing_ = true;
    unseen_ = tarnwick_refine::RefineSettings{};
    unseen_.garbage = s.garbage;
    unseen_.holdout = s.holdout;
    unseen_.keepAlpha = s.keepAlpha;
    unseen_.distance = s.distance;  // no control of its own yet: kept as the defaults or the file say
    softness_->setValue(s.softness);
    lightLo_->setValue(s.lightLo);
    lightHi_->setValue(s.lightHi);
    despill_->setChecked(s.despill);
    strength_->setValue(s.despillStrength);
    limit_->setCurrentIndex(s.despillLimit == tarnwick_refine::DespillLimit::Max ? 1 : 0);
    despeckle_->setValue(s.despeckle);
    shrink_->setValue(s.shrink);
    grow_->setValue(s.grow);
    feather_->setValue(s.feather);
    strength_->setEnabled(s.despill);
    limit_->setEnabled(s.despill);
    showing_ = false;
}

void RefinePanel::Changed(int control) {
    if (showing_) return;
    strength_->setEnabled(despill_->isChecked());
    limit_->setEnabled(despill_->isChecked());
    emit changed(control);
}

}  // namespace tarnwick_desktop
