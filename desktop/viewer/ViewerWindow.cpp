#include "viewer/ViewerWindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cmath>
#include <thread>
#include <csignal>
#include <filesystem>

#include "dialogs/EffectPages.h"
#include "dialogs/SwatchWidget.h"
#include "outputs/SafeOutput.h"
#include "plugin_host/EffectSettings.h"
#include "plugin_host/FilterControls.h"
#include "refine/RefineFile.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/Controls.h"
#include "tarnhost/SceneDocument.h"
#include "tarnhost/TarnwickClasses.h"
#include "viewer/FilterDock.h"
#include "viewer/FrameImages.h"
#include "viewer/PixelReadout.h"
#include "viewer/RememberedFolder.h"
#include "viewer/SuggestedNames.h"

namespace tarnwick_desktop {

namespace {

// The key colour's swatch: the same id in the Control dialog and in the effect's page.
constexpr int kKeySwatch = tarnwick_engine::kKeySwatchControl;

std::string BlockBytes(const tarnwick_engine::FilterBlock& block) {
    return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

}  // namespace

ViewerWindow::ViewerWindow(const tarnhost::Plugin& plugin, HWND host, ViewerSetup setup)
    : plugin_(plugin), host_(host), setup_(std::move(setup)) {
    // "[*]": the title marks settings changed since they were opened or saved.
    setWindowTitle(QString::fromStdString(std::filesystem::path(setup_.input).filename().string()) +
                   QStringLiteral("[*] - tarnwick view"));
    cache_ = std::make_shared<FrameCache>(setup_.cacheBytes);
    const double sourceRate = setup_.frames.source ? setup_.frames.source->Rate() : 0;
    rate_ = setup_.rate ? *setup_.rate : sourceRate > 0 ? sourceRate : 24;
    player_ = new Player(this);
    player_->SetFrames(static_cast<int>(setup_.frames.frames.size()), rate_);
    connect(player_, &Player::due, this, [this](int i) {
        const auto index = static_cast<std::size_t>(i);
        const std::int64_t step = player_->DueStep();
        if (keyer_) keyer_->SetHead(step);
        // The frame on screen already (where playing starts) is painted as it is due.
        if (index == frameIndex_ && shown_ && shown_->frame == setup_.frames.frames[index]) {
            player_->Shown(step);
            if (keyer_) keyer_->SetShown(step);
            return;
        }
        if (!keyer_) return SetFrameIndex(index);
        ShowReady();
    });
    connect(player_, &Player::stopped, this, [this] {
        RetireKeyer();
        ready_.clear();
        if (playAction_) playAction_->setChecked(false);
        UpdatePlayStats();
        // Played once to the end: the last frame stays up, even when its keying came too late.
        if (player_->ReachedEnd() && frameIndex_ + 1 != setup_.frames.frames.size())
            SetFrameIndex(setup_.frames.frames.size() - 1);
        else
            RequestKey();  // the whole frame keyed again, for what reads it
    });
    image_ = new ImageView(this);
    setCentralWidget(image_);
    dockWidget_ = new QDockWidget(tr("Key"), this);
    dockWidget_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, dockWidget_);
    scopesDock_ = new QDockWidget(tr("Scopes"), this);
    scopesDock_->setObjectName("scopesDock");
    scopesDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                             QDockWidget::DockWidgetClosable);
    scopes_ = new ScopesWidget(scopesDock_);
    scopesDock_->setWidget(scopes_);
    addDockWidget(Qt::RightDockWidgetArea, scopesDock_);
    scopesDock_->hide();  // measured only while shown
    connect(scopesDock_, &QDockWidget::visibilityChanged, this, [this](bool shown) {
        if (shown && (!shown_ || !shown_->scopes)) RequestKey();
    });
    pixelLabel_ = new QLabel;
    statusBar()->addPermanentWidget(pixelLabel_);

    if (setup_.scene) {
        for (Effect* e : setup_.scene->Effects())
            if (!effect_ && e && e->ClassID() == tarnhost::kTarnwickEffectClassId) effect_ = e;
    }
    settings_.refine = setup_.refine;
    if (effect_) {
        dockWidget_->setWindowTitle(tr("Render effect"));
        OpenEffectPages();
    } else {
        dockWidget_->setWindowTitle(tr("Tarnwick Control"));
        filter_ = tarnwick_engine::NewFilter(plugin_);
        settings_.block = setup_.block;
        if (setup_.block) history_.Reset(FilterState());
        if (filter_ && setup_.block) {
            dock_ = std::make_unique<FilterDock>(*filter_, host_, *setup_.block, dockWidget_);
            connect(dock_.get(), &FilterDock::viewReady, this, [this](DialogView* view) {
                dockWidget_->setWidget(view);
                WatchDrags(view);
            });
            connect(dock_.get(), &FilterDock::blockChanged, this, [this](const tarnwick_engine::FilterBlock& block) {
                settings_.block = block;
                Record(FilterState());
                if (keyer_) StartKeyer();  // playing: the frames ahead keyed with the change
                RequestKey();
            });
            connect(dock_.get(), &FilterDock::failed, this,
                    [this](const QString& message) { statusBar()->showMessage(message); });
        }
    }
    BuildRefineTab();
    connect(image_, &ImageView::picked, this, [this](QPoint p) { Pick(p); });
    connect(image_, &ImageView::hovered, this, [this](QPoint p) { Hover(p); });
    connect(image_, &ImageView::sampled, this, [this](QRect r) { Widen(r); });
    connect(image_, &ImageView::regionDrawn, this, [this](QRect r) { SetScopeRegion(r); });
    connect(image_, &ImageView::areaChanged, this, [this] {
        ViewMoved();
        UpdateReadout();  // the zoom it shows
    });
    BuildToolbar();
    worker_ = std::make_unique<KeyWorker>(plugin_, cache_, [this](std::shared_ptr<KeyResult> result) {
        QMetaObject::invokeMethod(this, [this, result] { Show(result); }, Qt::QueuedConnection);
    });
    resize(1280, 800);
}

void ViewerWindow::BuildRefineTab() {
    // The matte refinement: a tab beside the dialog or the effect's page.
    refineDock_ = new QDockWidget(tr("Refine"), this);
    refineDock_->setObjectName("refineDock");
    refineDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    refinePanel_ = new RefinePanel(effect_ == nullptr, refineDock_);
    refinePanel_->Show(settings_.refine);
    refinePanel_->SetStartFolder(QFileInfo(QString::fromStdString(setup_.input)).absolutePath());
    refineDock_->setWidget(refinePanel_);
    addDockWidget(Qt::RightDockWidgetArea, refineDock_);
    tabifyDockWidget(dockWidget_, refineDock_);
    dockWidget_->raise();
    ShowMaskRects();
    connect(refinePanel_, &RefinePanel::editDone, this, [this] { refineControl_ = -1; });
    connect(refinePanel_, &RefinePanel::drawRequested, this, [this](int which) {
        maskDrawing_ = which;
        image_->DrawMaskNext(true);
        statusBar()->showMessage(which == 0 ? tr("Drag the garbage matte's rectangle on the picture (outside it goes)")
                                            : tr("Drag the holdout matte's rectangle on the picture (inside it stays)"));
    });
    connect(image_, &ImageView::maskDrawn, this, [this](QRect box) {
        if (box.isEmpty()) {
            statusBar()->showMessage(tr("No rectangle drawn: drag from one corner to the other"), 6000);
            return;
        }
        refinePanel_->SetMaskRect(maskDrawing_, box);
    });
    connect(refinePanel_, &RefinePanel::changed, this, [this](int control) {
        // Changes of one spinner in a row (a drag, arrow presses) make one step; a button or
        // another control starts a new one.
        if (control == 0 || control != refineControl_) refineGroup_ = ++dragSerial_;
        refineControl_ = control;
        const std::string why = tarnwick_refine::CheckRefineSettings(refinePanel_->Settings());
        if (!why.empty()) {
            statusBar()->showMessage(QString::fromStdString(why), 6000);
            return;
        }
        settings_.refine = refinePanel_->Settings();
        ShowMaskRects();
        if (!settings_.block && !settings_.effect) return;
        const std::uint64_t before = group_;
        group_ = refineGroup_;
        Record(CurrentState());
        group_ = before;
        if (control == 0) refineControl_ = -1;
        if (keyer_) StartKeyer();
        RequestKey();
    });
}

void ViewerWindow::ShowMaskRects() {
    auto rect = [](const std::optional<tarnwick_refine::MaskSource>& m) {
        return m && m->rect ? QRect(m->rect->x, m->rect->y, m->rect->width, m->rect->height) : QRect();
    };
    image_->SetMaskRects(rect(settings_.refine.garbage), rect(settings_.refine.holdout));
}

ViewerWindow::~ViewerWindow() {
    keyer_.reset();
    retired_.clear();  // waits for each
    worker_.reset();  // no pass runs on the effect or the filter below any more
    settings_ = {};
    shown_.reset();
    dock_.reset();
    pages_.reset();
}

void ViewerWindow::BuildToolbar() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* save = file->addAction(tr("&Save settings"), this, [this] { emit saveFinished(Save()); });
    save->setObjectName("save");
    save->setShortcut(QKeySequence::Save);
    file->addAction(tr("Save settings &as..."), this, [this] { emit saveFinished(SaveSettingsAs()); });
    file->addSeparator();
    file->addAction(tr("&Close"), QKeySequence::Close, this, &QWidget::close);
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    undoAction_ = edit->addAction(tr("&Undo"), this, [this] { Undo(); });
    undoAction_->setObjectName("undo");
    undoAction_->setShortcut(QKeySequence::Undo);
    redoAction_ = edit->addAction(tr("&Redo"), this, [this] { Redo(); });
    redoAction_->setObjectName("redo");
    // Both usual keys, whatever the platform's own binding holds (one shortcut twice is ambiguous).
    redoAction_->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    HistoryChanged();

    QToolBar* bar = addToolBar(tr("View"));
    bar->setMovable(false);
    modes_ = new QActionGroup(this);
    const std::tuple<const char*, const char*, ViewMode> entries[] = {
        {"&Result", "viewResult", ViewMode::Result}, {"&Matte", "viewMatte", ViewMode::Matte},
        {"&Original", "viewOriginal", ViewMode::Original}, {"R", "viewRed", ViewMode::Red},
        {"G", "viewGreen", ViewMode::Green}, {"B", "viewBlue", ViewMode::Blue},
        {"&Tint", "viewTint", ViewMode::Tint}, {"&Wipe", "viewWipe", ViewMode::Split}};
    for (const auto& [name, id, mode] : entries) {
        QAction* a = bar->addAction(tr(name));
        a->setObjectName(id);
        a->setCheckable(true);
        a->setChecked(mode == ViewMode::Result);
        modes_->addAction(a);
        const ViewMode m = mode;
        connect(a, &QAction::triggered, this, [this, m] { SetMode(m); });
    }
    bar->addSeparator();
    // The view's keys work wherever the focus is in the window; text and number fields keep
    // the keys they type (Qt gives a field's own keys to the field first).
    QMenu* view = menuBar()->addMenu(tr("&View"));
    viewMenu_ = view;
    auto viewAction = [&](const QString& name, const char* id, QList<QKeySequence> keys, void (ImageView::*act)()) {
        QAction* a = view->addAction(name, image_, act);
        a->setObjectName(id);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    bar->addAction(viewAction(tr("&Fit"), "fit", {QKeySequence(Qt::Key_F)}, &ImageView::FitToWindow));
    bar->addAction(viewAction(tr("100%"), "actualSize", {QKeySequence(Qt::Key_1)}, &ImageView::ActualSize));
    viewAction(tr("Zoom &in"), "zoomIn", {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)}, &ImageView::ZoomIn);
    viewAction(tr("Zoom &out"), "zoomOut", {QKeySequence(Qt::Key_Minus)}, &ImageView::ZoomOut);
    view->addSeparator();
    QAction* scopes = scopesDock_->toggleViewAction();
    scopes->setObjectName("showScopes");
    scopes->setText(tr("&Scopes"));
    view->addAction(scopes);
    bar->addSeparator();
    bar->addWidget(new QLabel(tr(" Pick ")));
    pickBox_ = new QComboBox;
    for (int size : {1, 3, 5, 9}) pickBox_->addItem(size == 1 ? tr("1 pixel") : tr("%1 x %1 average").arg(size), size);
    connect(pickBox_, &QComboBox::currentIndexChanged, this, [this](int i) { pickSize_ = pickBox_->itemData(i).toInt(); });
    bar->addWidget(pickBox_);
    bar->addSeparator();
    auto* displayButton = new QToolButton;
    displayButton->setText(tr("&Display"));
    displayButton->setObjectName("displayMenu");
    displayButton->setPopupMode(QToolButton::InstantPopup);
    auto* displayMenu = new QMenu(displayButton);
    displayButton->setMenu(displayMenu);
    // Filled from the config the first time it opens: no colour module before that.
    connect(displayMenu, &QMenu::aboutToShow, this, [this, displayMenu] {
        if (!displayMenu->isEmpty()) return;
        auto* group = new QActionGroup(displayMenu);
        auto add = [&](const QString& text, const std::string& display, const std::string& view) {
            QAction* a = displayMenu->addAction(text);
            a->setCheckable(true);
            a->setChecked(display.empty());
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, display, view] {
                std::string error;
                if (!SetDisplay(display, view, &error)) QMessageBox::warning(this, tr("Display"), QString::fromStdString(error));
            });
        };
        add(tr("As stored"), "", "");
        std::string error;
        if (!colour_) colour_ = DisplayColour::Open(&error);
        if (!colour_) {
            displayMenu->addAction(QString::fromStdString(error))->setEnabled(false);
            return;
        }
        for (const auto& c : colour_->Choices())
            add(QString::fromStdString(c.display + " / " + c.view), c.display, c.view);
    });
    bar->addWidget(displayButton);
    if (setup_.frames.frames.size() > 1) {
        bar->addSeparator();
        slider_ = new QSlider(Qt::Horizontal);
        slider_->setRange(0, static_cast<int>(setup_.frames.frames.size()) - 1);
        slider_->setMinimumWidth(240);
        frameLabel_ = new QLabel;
        // As wide as the widest number from the start: a label that grows while playing would
        // lay the toolbar out again, and repaint it, under a frame's paint.
        const auto widest = std::max(std::to_string(setup_.frames.frames.front()).size(),
                                     std::to_string(setup_.frames.frames.back()).size());
        frameLabel_->setMinimumWidth(frameLabel_->fontMetrics().horizontalAdvance(QString(int(widest) + 1, '8')));
        bar->addWidget(new QLabel(tr(" Frame ")));
        bar->addWidget(slider_);
        bar->addWidget(frameLabel_);
        connect(slider_, &QSlider::valueChanged, this, [this](int i) { SetFrameIndex(static_cast<std::size_t>(i)); });
        BuildTransport(bar);
    }
    bar->addSeparator();
    bar->addAction(tr("Save &frame..."), this, [this] { emit saveFinished(SaveFrame()); })->setObjectName("saveFrame");
    if (setup_.frames.IsSequence())
        bar->addAction(tr("Save se&quence..."), this, [this] { emit saveFinished(SaveSequence()); })
            ->setObjectName("saveSequence");
    bar->addAction(tr("Save se&ttings..."), this, [this] { emit saveFinished(SaveSettingsAs()); })
        ->setObjectName("saveSettings");
    if (frameLabel_) frameLabel_->setText(QString::number(setup_.frames.frames[0]));
    BuildCompareBar();
}

void ViewerWindow::BuildTransport(QToolBar* bar) {
    const auto& frames = setup_.frames.frames;
    // The range beside the slider.
    auto* range = new QLabel(tr(" %1-%2 ").arg(frames.front()).arg(frames.back()));
    range->setObjectName("frameRange");
    bar->addWidget(range);
    slider_->setToolTip(tr("Frames %1 to %2 (%3 frames)").arg(frames.front()).arg(frames.back()).arg(frames.size()));
    auto* field = new QLineEdit;
    field->setObjectName("frameField");
    field->setPlaceholderText(tr("frame or 00:00:00:00"));
    field->setMaximumWidth(110);
    connect(field, &QLineEdit::returnPressed, this, [this, field] {
        QString error;
        if (GoTo(field->text(), &error)) field->clear();
        else statusBar()->showMessage(error);
    });
    bar->addWidget(field);
    playAction_ = bar->addAction(tr("&Play"));
    playAction_->setObjectName("play");
    playAction_->setCheckable(true);
    playAction_->setShortcut(QKeySequence(Qt::Key_Space));  // a text field keeps its own space
    playAction_->setToolTip(tr("Play (Space); decoded frames kept: up to %1 MiB").arg(cache_->Bound() >> 20));
    connect(playAction_, &QAction::toggled, this, [this](bool on) {
        if (on && !player_->Playing()) Play();
        if (!on && player_->Playing()) StopPlaying();
    });
    auto* mode = new QComboBox;
    mode->setObjectName("playMode");
    mode->addItem(tr("Once"), static_cast<int>(PlayMode::Once));
    mode->addItem(tr("Loop"), static_cast<int>(PlayMode::Loop));
    mode->addItem(tr("Ping-pong"), static_cast<int>(PlayMode::PingPong));
    mode->setCurrentIndex(1);
    connect(mode, &QComboBox::currentIndexChanged, this, [this, mode](int i) {
        player_->SetMode(static_cast<PlayMode>(mode->itemData(i).toInt()));
        if (keyer_ && player_->Playing()) StartKeyer();  // the frames ahead in the new order
    });
    bar->addWidget(mode);
    playStats_ = new QLabel;
    playStats_->setObjectName("playStats");
    playStats_->setMinimumWidth(playStats_->fontMetrics().horizontalAdvance(tr(" 888.8 fps of 88.888, 88888 late, 88888 dropped ")));
    bar->addWidget(playStats_);
}

void ViewerWindow::Play() {
    const auto& frames = setup_.frames;
    // Read ahead from the frame shown, in the order playback wants them.
    std::vector<FrameRef> ahead;
    const bool overPlate = looks_.backdrop.kind == Backdrop::Kind::Plate;
    for (std::size_t k = 0; k < frames.frames.size(); ++k) {
        const std::size_t index = (frameIndex_ + k) % frames.frames.size();
        ahead.push_back(FrameAt(index));
        if (FrameRef plate = overPlate ? PlateFrameFor(index) : FrameRef(); plate.source)
            ahead.push_back(std::move(plate));
    }
    cache_->ReadAhead(std::move(ahead));
    if (playAction_) playAction_->setChecked(true);
    player_->SetFrames(static_cast<int>(setup_.frames.frames.size()), player_->Rate());
    // Keying starts at the first step, the frame shown (already on screen, it is not keyed again).
    StartKeyer({player_->Mode(), static_cast<int>(frames.frames.size()), static_cast<int>(frameIndex_)}, 0);
    player_->Play(static_cast<int>(frameIndex_));
}

void ViewerWindow::StopPlaying() { player_->Stop(); }

void ViewerWindow::UpdatePlayStats() {
    if (!playStats_) return;
    // While playing, a few times a second: the label's paint is the Qt thread's, each time.
    if (player_->Playing() && statsClock_.isValid() && statsClock_.elapsed() < 250) return;
    statsClock_.start();
    playStats_->setText(tr(" %1 fps of %2, %3 late, %4 dropped ")
                            .arg(player_->AchievedRate(), 0, 'f', 1)
                            .arg(player_->Rate(), 0, 'f', 3 - (player_->Rate() == std::floor(player_->Rate())) * 3)
                            .arg(player_->Late())
                            .arg(player_->Dropped()));
}

bool ViewerWindow::GoTo(const QString& text, QString* error) {
    const QString t = text.trimmed();
    const auto& frames = setup_.frames.frames;
    long long frame = 0;
    bool ok = false;
    const QStringList parts = t.split(':');
    std::string sourceError;
    const std::optional<std::size_t> coded =
        parts.size() == 4 && setup_.frames.IsClip() ? setup_.frames.source->IndexOfTimecode(t.toStdString(), &sourceError)
                                                    : std::nullopt;
    if (coded) {
        // The clip's own timecode.
        frame = static_cast<long long>(*coded);
        ok = true;
    } else if (!sourceError.empty()) {
        *error = QString::fromStdString(sourceError);
        return false;
    } else if (parts.size() == 4) {
        // Timecode at the rate, rounded to whole frames a second.
        const long long fps = std::llround(rate_);
        long long v[4];
        ok = fps > 0;
        for (int i = 0; i < 4 && ok; ++i) v[i] = parts[i].toLongLong(&ok);
        ok = ok && v[3] < fps && v[2] < 60 && v[1] < 60;
        frame = ((v[0] * 60 + v[1]) * 60 + v[2]) * fps + v[3];
    } else {
        frame = t.toLongLong(&ok);
    }
    if (!ok) {
        *error = tr("\"%1\" is no frame number or timecode (HH:MM:SS:FF at %2 fps)").arg(t).arg(rate_);
        return false;
    }
    const auto at = std::find(frames.begin(), frames.end(), frame);
    if (at == frames.end()) {
        *error = tr("Frame %1 is not in this sequence (%2-%3)").arg(frame).arg(frames.front()).arg(frames.back());
        return false;
    }
    SetFrameIndex(static_cast<std::size_t>(at - frames.begin()));
    return true;
}

void ViewerWindow::BuildCompareBar() {
    addToolBarBreak();  // a row of its own, below the view's
    QToolBar* bar = addToolBar(tr("Compare"));
    bar->setObjectName("compareBar");
    bar->setMovable(false);
    bar->addWidget(new QLabel(tr(" Over ")));
    backdropBox_ = new QComboBox;
    backdropBox_->setObjectName("backdrop");
    backdropBox_->addItems({tr("Checkerboard"), tr("Colour..."), tr("Background plate...")});
    connect(backdropBox_, &QComboBox::activated, this, [this](int i) {
        if (i == 1) {
            QColorDialog dialog(QColor::fromRgb(looks_.backdrop.colour), this);
            dialog.setObjectName("backdropColour");
            dialog.setOption(QColorDialog::DontUseNativeDialog);
            if (dialog.exec() == QDialog::Accepted) SetBackdropColour(dialog.selectedColor());
        } else if (i == 2) {
            QFileDialog dialog(this, tr("Background plate (an image, or frames such as bg.####.exr)"), DialogFolder());
            dialog.setObjectName("plateDialog");
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setFileMode(QFileDialog::AnyFile);  // a frame pattern names no file
            std::string error;
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
                const QString chosen = dialog.selectedFiles().first();
                UseFolder(QFileInfo(chosen).absolutePath());
                if (!SetBackgroundPlate(chosen.toStdString(), &error))
                    QMessageBox::critical(this, tr("Background plate"), QString::fromStdString(error));
            }
        } else {
            SetBackdropChecker();
        }
        // The box shows what is in use (a cancelled dialog changes nothing).
        const QSignalBlocker quiet(backdropBox_);
        backdropBox_->setCurrentIndex(static_cast<int>(looks_.backdrop.kind));
    });
    bar->addWidget(backdropBox_);
    bar->addSeparator();
    bar->addWidget(new QLabel(tr(" Wipe ")));
    const std::pair<const char*, ViewMode> sides[] = {{"Original", ViewMode::Original}, {"Result", ViewMode::Result},
                                                      {"Matte", ViewMode::Matte},       {"Red", ViewMode::Red},
                                                      {"Green", ViewMode::Green},       {"Blue", ViewMode::Blue},
                                                      {"Tint", ViewMode::Tint}};
    for (int side = 0; side < 2; ++side) {
        auto* box = new QComboBox;
        box->setObjectName(side == 0 ? "wipeLeft" : "wipeRight");
        for (const auto& [name, mode] : sides) box->addItem(tr(name), static_cast<int>(mode));
        box->setCurrentIndex(side == 0 ? 0 : 1);
        connect(box, &QComboBox::activated, this, [this, box, side](int i) {
            std::array<ViewMode, 2> w = image_->Wipe();
            w[side] = static_cast<ViewMode>(box->itemData(i).toInt());
            SetWipe(w[0], w[1]);
        });
        bar->addWidget(box);
    }
}

void ViewerWindow::SetMode(ViewMode mode) {
    image_->SetMode(mode);
    // Playing: the frames ahead make only the pictures the view shows.
    if (keyer_ && player_->Playing()) StartKeyer();
    LooksChanged();
}

void ViewerWindow::SetWipe(ViewMode left, ViewMode right) {
    image_->SetWipe(left, right);
    if (image_->Mode() != ViewMode::Split) return SetMode(ViewMode::Split);
    if (keyer_ && player_->Playing()) StartKeyer();
    LooksChanged();
}

void ViewerWindow::SetScopeRegion(QRect region) {
    scopeRegion_ = region;
    image_->SetRegion(region);
    RequestKey();
}

void ViewerWindow::SetBackdropChecker() {
    looks_.backdrop = Backdrop{};
    LooksChanged();
}

void ViewerWindow::SetBackdropColour(QColor colour) {
    looks_.backdrop = {Backdrop::Kind::Colour, colour.rgb()};
    LooksChanged();
}

bool ViewerWindow::SetBackgroundPlate(const std::string& plate, std::string* error) {
    auto frames = FindFrames(plate, std::nullopt, error);
    if (!frames) return false;
    plate_ = std::move(*frames);
    looks_.backdrop = {Backdrop::Kind::Plate, looks_.backdrop.colour};
    LooksChanged();
    return true;
}

ViewLooks ViewerWindow::WantedLooks() const {
    ViewLooks l = looks_;
    l.extra = {ViewMode::Result, ViewMode::Result};
    const ViewMode mode = image_->Mode();
    if (mode == ViewMode::Split) {
        for (int i = 0; i < 2; ++i)
            if (NeedsExtraPicture(image_->Wipe()[i])) l.extra[i] = image_->Wipe()[i];
    } else if (NeedsExtraPicture(mode)) {
        l.extra[0] = mode;
    }
    l.plateFile = l.backdrop.kind == Backdrop::Kind::Plate ? PlateFileFor(frameIndex_) : std::string();
    return l;
}

std::string ViewerWindow::PlateFileFor(std::size_t index) const { return PlateFrameFor(index).Name(); }

FrameRef ViewerWindow::PlateFrameFor(std::size_t index, std::string* problem) const {
    if (!plate_ || plate_->frames.empty()) return {};
    const long long frame = setup_.frames.frames[index];
    const auto& f = plate_->frames;
    std::size_t i = std::lower_bound(f.begin(), f.end(), frame) - f.begin();
    if (plate_->IsClip()) {
        // As tarnwick composite lays a clip under: its frame of the same number, none past its end.
        if (i == f.size() || f[i] != frame) {
            if (problem)
                *problem = "BG " + plate_->InputOf(0) + ": frame " + std::to_string(frame) +
                           " is past the end of the clip, which has " + std::to_string(f.size()) + " frames (0 to " +
                           std::to_string(f.size() - 1) + "); the checkerboard shows instead";
            return {};
        }
    } else if (i == f.size()) {
        // The plate's frame of the same number; a single image (or a frame it lacks: its nearest) otherwise.
        i = f.size() - 1;
    }
    return {plate_->source, plate_->sourceIndex[i]};
}

void ViewerWindow::LooksChanged() {
    if (modes_)
        for (QAction* a : modes_->actions()) {
            static const char* ids[] = {"viewResult", "viewMatte", "viewOriginal", "viewWipe",
                                        "viewRed",    "viewGreen", "viewBlue",     "viewTint"};
            if (a->objectName() == ids[static_cast<int>(image_->Mode())]) a->setChecked(true);
        }
    if (shown_ && shown_->looks == WantedLooks()) return;
    RequestKey();
}

// With an effect, the page is set to the current frame first; EffectChanged then makes the first
// copy of the scene and requests the key itself.
void ViewerWindow::Start() {
    if (effect_) {
        pages_->SetFrame(setup_.frames.frames[frameIndex_]);
        EffectChanged();
        return;
    }
    // Must come before Run, which does not return until the dialog is closed; the first frame
    // would otherwise wait for that.
    RequestKey();
    if (dock_) dock_->Run();
}

// Null when there is neither a dock nor a parameter page, so callers have to test the result.
DialogView* ViewerWindow::Controls() const {
    if (dock_) return dock_->View();
    return pages_ ? pages_->ParameterPage() : nullptr;
}

void ViewerWindow::SetFrameIndex(std::size_t index) {
    // Besides refusing an index past the end, this stops the recursion through the slider:
    // setValue below emits valueChanged, which calls back here with the index already stored in
    // frameIndex_.
    if (index >= setup_.frames.frames.size() || index == frameIndex_) return;
    frameIndex_ = index;
    const long long frame = setup_.frames.frames[index];
    if (frameLabel_) frameLabel_->setText(QString::number(frame));
    if (slider_ && slider_->value() != static_cast<int>(index)) slider_->setValue(static_cast<int>(index));
    if (pages_) pages_->SetFrame(frame);  // the page shows animated values at this frame
    RequestKey();
}

void ViewerWindow::SetPickSize(int size) {
    const int i = pickBox_->findData(size);
    if (i >= 0) pickBox_->setCurrentIndex(i);
    // Set directly as well, so a size the box does not offer, such as 7, still applies while the
    // box keeps its old entry.
    pickSize_ = size;
}

bool ViewerWindow::SetDisplay(const std::string& display, const std::string& view, std::string* error) {
    std::shared_ptr<const tarnwick_colour::ColourTransform> t;
    if (!display.empty()) {
        if (!colour_) colour_ = DisplayColour::Open(error);
        if (!colour_ || !(t = colour_->For(setup_.frames.InputOf(frameIndex_), {display, view}, error))) return false;
    }
    display_ = std::move(t);
    if (keyer_) StartKeyer();  // playing: the frames ahead shown through it too
    RequestKey();
    return true;
}

void ViewerWindow::RequestKey() {
    if (!worker_ || (!settings_.block && !settings_.effect)) return;
    KeyRequest request;
    request.display = display_;
    request.from = FrameAt(frameIndex_);
    request.file = setup_.frames.FileOf(frameIndex_);
    request.frame = setup_.frames.frames[frameIndex_];
    request.settings = settings_;
    request.area = image_->Area();
    request.looks = WantedLooks();
    if (request.looks.backdrop.kind == Backdrop::Kind::Plate)
        request.plate = PlateFrameFor(frameIndex_, &request.plateProblem);
    request.scopes = scopesDock_->isVisibleTo(this);
    request.wholeFrame = !player_->Playing();
    request.scopeRegion = scopeRegion_;
    requested_ = worker_->Submit(std::move(request));
}

void ViewerWindow::ViewMoved() {
    // One request for the zooms and pans of one turn of the event loop.
    if (viewMoved_) return;
    viewMoved_ = true;
    QTimer::singleShot(0, this, [this] {
        viewMoved_ = false;
        if (keyer_ && player_->Playing()) StartKeyer();  // the frames ahead keyed for the new view
        if (fault_ && fault_->generation == requested_) return;  // no pictures to make for the new view
        if (!shown_ || !(shown_->area == image_->Area()) || !(shown_->looks == WantedLooks())) RequestKey();
    });
}

bool ViewerWindow::Settled() const {
    if ((dock_ && dock_->Busy()) || viewMoved_) return false;
    if (fault_ && fault_->generation == requested_) return painted_ == requested_;
    return shown_ && shown_->generation == requested_ && shown_->keyed && painted_ == requested_;
}

void ViewerWindow::Show(std::shared_ptr<KeyResult> result) {
    if (!result || (shown_ && result->generation < shown_->generation)) return;
    if (!result->error.empty()) {
        // Nothing of the frame shown before stays on screen under this frame's number.
        const QString why = QString::fromStdString(result->error);
        const QString message = setup_.frames.IsSequence() ? tr("Frame %1 cannot be shown:\n%2").arg(result->frame).arg(why)
                                                           : tr("The image cannot be shown:\n%1").arg(why);
        shown_.reset();
        fault_ = result;
        image_->SetFault(message);
        image_->repaint();
        painted_ = result->generation;
        statusBar()->showMessage(message.simplified());
        emit faultShown(result->generation);
        return;
    }
    fault_.reset();
    if (!result->plateError.empty()) statusBar()->showMessage(QString::fromStdString(result->plateError));
    const bool samePictures = shown_ && shown_->resultPicture.cacheKey() == result->resultPicture.cacheKey() &&
                              shown_->extraPictures[0].cacheKey() == result->extraPictures[0].cacheKey() &&
                              shown_->extraPictures[1].cacheKey() == result->extraPictures[1].cacheKey() &&
                              shown_->originalPicture.cacheKey() == result->originalPicture.cacheKey() &&
                              shown_->area == result->area;
    shown_ = result;
    if (!samePictures) {
        const QSize frameSize = result->original ? QSize(result->original->Width(), result->original->Height()) : QSize();
        image_->SetPictures(frameSize, result->area, result->target, result->originalPicture, result->resultPicture,
                            result->mattePicture, result->looks.extra, result->extraPictures);
        image_->repaint();  // on screen before anything else is asked of the window
    }
    painted_ = result->generation;
    if (refinePanel_ && result->original)
        refinePanel_->SetFrameSize(QSize(result->original->Width(), result->original->Height()));
    if (player_->Playing()) {
        // Frames keyed ahead are counted as their steps are shown (ShowAhead).
        if (!keyer_ && result->frame == setup_.frames.frames[frameIndex_])
            player_->Painted(static_cast<int>(frameIndex_));
        UpdatePlayStats();
    }
    UpdateReadout();  // a pick, a change, another frame: the pixel under the cursor anew
    if (result->scopes) scopes_->SetData(result->scopes);
    const std::optional<KeyBox> box = CurrentBox();
    scopes_->SetBox(box);
    scopes_->SetBands(RefineBands(box));
    if (player_->Playing()) {
        emit frameShown(result->generation);  // the bar's message waits until playing stops
        return;
    }
    if (!result->plateError.empty()) {
        // What is wrong with the plate stays said, rather than the time the key took.
        statusBar()->showMessage(QString::fromStdString(result->plateError));
        emit frameShown(result->generation);
        return;
    }
    statusBar()->showMessage(result->keyed ? tr("Frame %1 keyed in %2 ms").arg(result->frame).arg(result->keyMilliseconds, 0, 'f', 1)
                                           : tr("Frame %1: the part in view keyed in %2 ms")
                                                 .arg(result->frame).arg(result->keyMilliseconds, 0, 'f', 1));
    emit frameShown(result->generation);
}

void ViewerWindow::Pick(QPoint pixel) {
    if (!shown_ || !shown_->original) return;
    group_ = 0;
    auto rgb = PickColor(*shown_->original, pixel.x(), pixel.y(), pickSize_);
    DialogView* controls = Controls();
    if (!rgb || !controls) return;
    ControlWidget* swatch = controls->Control(kKeySwatch);
    if (!swatch) return;
    const COLORREF color = RGB((*rgb)[0], (*rgb)[1], (*rgb)[2]);
    controls->Act(*swatch, [color](HWND window) { return tarnhost::UserPickColor(window, color); });
    // The key is stored as bytes; the pixel's own value beside them.
    statusBar()->showMessage(tr("Key picked at %1,%2: %3 %4 %5 (the pixel: %6)")
                                 .arg(pixel.x()).arg(pixel.y()).arg((*rgb)[0]).arg((*rgb)[1]).arg((*rgb)[2])
                                 .arg(StoredColour(*shown_->original, shown_->origin.get(), pixel.x(), pixel.y())));
}

void ViewerWindow::Hover(QPoint) { UpdateReadout(); }

std::vector<ScopeBand> ViewerWindow::RefineBands(const std::optional<KeyBox>& box) const {
    // What the refinement's key takes in: the colours within the thresholds of s x key for s in
    // the light range. By the box's distance, alpha then rises over softness beyond them; by the
    // colour difference those colours are only what is surely backing, and every other pixel's
    // alpha comes from its difference with the backing estimated around it, which no range of
    // colours shows (softness is not used).
    std::vector<ScopeBand> bands;
    const auto& r = settings_.refine;
    if (!box || box->effect || !r.ChangesKey()) return bands;
    ScopeBand light;
    for (int c = 0; c < 3; ++c) {
        light.key[c] = box->key[c];
        light.reach[c] = box->threshold[c] - 1.0;  // |v - s x key| < threshold
    }
    light.lo = r.lightLo;
    light.hi = r.lightHi;
    if (r.distance == tarnwick_refine::KeyDistance::Difference) {
        light.colour = QColor(255, 255, 255, 45);
        light.label = tr("surely backing; the rest by colour difference");
        bands.push_back(light);
        return bands;
    }
    if (r.softness > 0) {
        ScopeBand soft = light;
        // Alpha below opaque while the excess, |v - s x key| - threshold + 1, is below softness x 256.
        for (double& reach : soft.reach) reach += r.softness * 256.0 - 1;
        soft.colour = QColor(140, 160, 255, 45);
        soft.label = tr("softness");
        bands.push_back(soft);
    }
    light.colour = QColor(255, 255, 255, 45);
    light.label = tr("light range");
    bands.push_back(light);
    return bands;
}

std::optional<KeyBox> ViewerWindow::CurrentBox() const {
    if (effect_) return KeyBox::FromEffect(*effect_, setup_.frames.frames[frameIndex_]);
    if (settings_.block) return KeyBox::FromBlock(*settings_.block);
    return std::nullopt;
}

void ViewerWindow::UpdateReadout() {
    const QString zoom = tr("zoom %1%").arg(image_->Zoom() * 100, 0, 'f', image_->Zoom() < 0.1 ? 1 : 0);
    const std::optional<QPoint> under = image_->PixelUnderCursor();
    if (!shown_ || !shown_->original || !under) {
        pixelLabel_->setText(zoom);
        return;
    }
    const Bitmap& o = *shown_->original;
    const QPoint p = *under;
    if (p.x() < 0 || p.y() < 0 || p.x() >= o.Width() || p.y() >= o.Height()) {
        pixelLabel_->setText(zoom);
        return;
    }
    // The keyed frame is the truth once it is whole; until then the box says what it gives.
    pixelLabel_->setText(DescribePixel(o, shown_->origin.get(), shown_->keyed.get(), CurrentBox(), p.x(), p.y()) +
                         QStringLiteral("  ") + zoom);
}

void ViewerWindow::Widen(QRect pixels) {
    if (!shown_ || !shown_->original) return;
    DialogView* controls = Controls();
    std::optional<KeyBox> box = CurrentBox();
    if (!controls || !box) return;
    const Bitmap& o = *shown_->original;
    pixels = pixels.intersected(QRect(0, 0, o.Width(), o.Height()));
    if (pixels.isEmpty()) return;
    std::array<std::int32_t, 3> farthest{0, 0, 0};
    const BMM_Color_64* px = tarnhost::Pixels(o);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const BMM_Color_64& c = px[static_cast<std::size_t>(y) * o.Width() + x];
            const int v[3] = {c.r, c.g, c.b};
            for (int i = 0; i < 3; ++i) farthest[i] = std::max(farthest[i], box->Distance(i, v[i]));
        }
    const int spinners[3] = {tarnwick_engine::kRedSpinnerControl, tarnwick_engine::kGreenSpinnerControl,
                             tarnwick_engine::kBlueSpinnerControl};
    const char* names[3] = {"red", "green", "blue"};
    QStringList widened, refused;
    group_ = 0;
    for (int i = 0; i < 3; ++i) {
        const std::optional<int> needs = box->ThresholdTaking(farthest[i]);
        if (!needs) {
            refused << tr("%1 (%2 from the key on the 16-bit scale; threshold 255 reaches %3)")
                           .arg(names[i]).arg(farthest[i]).arg(box->effect ? 65279 : 65534);
            continue;
        }
        if (*needs <= box->dialogThreshold[i]) continue;
        ControlWidget* spinner = controls->Control(spinners[i]);
        if (!spinner) continue;
        const int value = *needs;
        controls->Act(*spinner, [value](HWND s) { return tarnhost::UserSetSpinner(s, value); });
        widened << tr("%1 %2 to %3").arg(names[i]).arg(box->dialogThreshold[i]).arg(value);
    }
    const QString where = pixels.size() == QSize(1, 1) ? tr("%1,%2").arg(pixels.x()).arg(pixels.y())
                                                       : tr("%1 x %2 pixels at %3,%4").arg(pixels.width()).arg(pixels.height()).arg(pixels.x()).arg(pixels.y());
    QString message = widened.isEmpty() ? tr("The key already takes in %1").arg(where)
                                        : tr("Widened the key to take in %1: %2").arg(where, widened.join(", "));
    if (!refused.isEmpty()) message += tr("; no threshold can take in %1: pick a key nearer these colours").arg(refused.join(", "));
    statusBar()->showMessage(message);
    emit widenDone(message);
}

void ViewerWindow::EffectChanged() {
    if (!setup_.scene) return;
    std::string error;
    auto text = tarnhost::SaveSceneToString(*setup_.scene, &error);
    if (!text) {
        statusBar()->showMessage(QString::fromStdString(error));
        return;
    }
    if (*text == effectText_ && settings_.effect) return;
    effectText_ = *text;
    if (history_.Started()) Record(CurrentState());
    else history_.Reset(CurrentState());
    // The alpha the pass gives what it keys, as tarnwick effect reads it from the scene.
    const tarnhost::SceneParseResult document = tarnhost::ParseSceneDocument(*text);
    if (const auto* d = std::get_if<tarnhost::SceneDocument>(&document))
        settings_.effectMatchAlpha = tarnwick_engine::SceneInverts(*d) ? 0xFFFF : 0;
    std::shared_ptr<Effect> effect = CopyEffect(*text, &error);
    if (!effect) {
        statusBar()->showMessage(QString::fromStdString(error));
        return;
    }
    settings_.effect = std::move(effect);
    if (keyer_) StartKeyer();  // playing: the frames ahead keyed with the change
    RequestKey();
}

std::shared_ptr<Effect> ViewerWindow::CopyEffect(const std::string& text, std::string* error) {
    // The key worker applies a copy of its own, made from the scene's text as the command line
    // makes it, on the Qt thread, where the window's scenes are made and ended (playback's run
    // makes each frame's effect from the scene on its worker, as tarnwick effect does).
    std::unique_ptr<tarnhost::Scene> copy = tarnhost::LoadSceneFromString(text, {&plugin_}, error);
    Effect* effect = nullptr;
    if (copy)
        for (Effect* e : copy->Effects())
            if (!effect && e && e->ClassID() == tarnhost::kTarnwickEffectClassId) effect = e;
    if (!effect) {
        if (error->empty()) *error = "the scene holds no Tarnwick Effect";
        return nullptr;
    }
    auto* scene = copy.release();
    return std::shared_ptr<Effect>(effect, [scene](Effect*) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [scene] { delete scene; }, Qt::QueuedConnection);
    });
}

void ViewerWindow::RetireKeyer() {
    if (!keyer_) return;
    keyer_->Stop();  // from now on it hands out nothing
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                  [](const std::future<void>& f) {
                                      return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                                  }),
                   retired_.end());
    retired_.push_back(std::async(std::launch::async, [old = std::move(keyer_)]() mutable { old.reset(); }));
}

void ViewerWindow::StartKeyer() {
    // Going on from the play head: the frame due now unless it is on screen already.
    StartKeyer(player_->Order(), std::max(player_->DueStep(), player_->LastShown() + 1));
}

void ViewerWindow::StartKeyer(PlayOrder order, std::int64_t first) {
    RetireKeyer();
    ready_.clear();  // keyed with what has just changed
    PlaybackSetup run;
    if (settings_.block) {
        run.block = settings_.block;
    } else if (effect_ && !effectText_.empty()) {
        run.effectScene = effectText_;
        run.effectMatchAlpha = settings_.effectMatchAlpha;
    } else {
        return;
    }
    run.refine = settings_.refine;
    run.numbers = setup_.frames.frames;
    const ViewLooks looks = WantedLooks();
    for (std::size_t i = 0; i < run.numbers.size(); ++i) {
        run.frames.push_back(FrameAt(i));
        if (looks.backdrop.kind == Backdrop::Kind::Plate) run.view.plates.push_back(PlateFrameFor(i));
    }
    run.view.area = image_->Area();
    run.view.looks = looks;
    run.view.looks.plateFile.clear();  // each frame has its own
    run.view.display = display_;
    run.view.shown = PicturesShown(image_->Mode(), image_->Wipe());
    // The scopes about four times a second, measured on the run's workers.
    if (scopesDock_->isVisibleTo(this))
        run.view.scopePeriod = static_cast<std::size_t>(std::max(1.0, std::round(player_->Rate() / 4)));
    run.view.scopeRegion = scopeRegion_;
    run.order = order;
    run.first = first;
    run.jobs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 4);
    const std::uint64_t serial = ++runSerial_;
    QPointer<ViewerWindow> self = this;
    keyer_ = std::make_unique<PlaybackRun>(plugin_, cache_, std::move(run),
                                           [self, serial](std::int64_t step, std::shared_ptr<KeyResult> result) {
                                               QMetaObject::invokeMethod(self, [self, serial, step, result] {
                                                   if (self) self->KeyedAhead(serial, step, result);
                                               }, Qt::QueuedConnection);
                                           });
    keyer_->SetShown(first - 1);  // nothing before the first step is wanted
}

void ViewerWindow::KeyedAhead(std::uint64_t serial, std::int64_t step, std::shared_ptr<KeyResult> result) {
    // A retired run's frames, or one older than the frame on screen: never shown.
    if (!keyer_ || serial != runSerial_ || !player_->Playing() || step <= player_->LastShown()) return;
    ready_[step] = std::move(result);
    ShowReady();
}

void ViewerWindow::ShowReady() {
    // The newest frame whose time has come is shown, late when its step has passed; those older
    // than it never will be.
    auto next = ready_.upper_bound(player_->DueStep());
    if (next == ready_.begin()) return;
    const auto [step, result] = *std::prev(next);
    ready_.erase(ready_.begin(), next);
    if (step <= player_->LastShown()) return;
    ShowAhead(result, static_cast<std::size_t>(player_->Order().At(step)), step);
}

void ViewerWindow::ShowAhead(std::shared_ptr<KeyResult> result, std::size_t index, std::int64_t step) {
    frameIndex_ = index;
    if (frameLabel_) frameLabel_->setText(QString::number(setup_.frames.frames[index]));
    if (slider_) {
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(index));
    }
    if (pages_) pages_->SetFrame(setup_.frames.frames[index]);
    result->generation = requested_;
    player_->Shown(step);
    if (keyer_) keyer_->SetShown(step);
    Show(std::move(result));
}

bool ViewerWindow::SaveSettings(const std::string& path, std::string* error) {
    if (setup_.scene) {
        if (!tarnhost::SaveSceneFile(*setup_.scene, path, error)) return false;
    } else if (!settings_.block) {
        *error = "no settings to save";
        return false;
    } else {
        const std::string bytes(reinterpret_cast<const char*>(settings_.block->data()), settings_.block->size());
        if (!tarnwick_engine::WriteFileSafely(path, bytes, true, error)) return false;
    }
    // The refinement beside the block or scene, where the viewer reads it again; with every stage
    // off, a file left from before goes, so the settings alone are what was saved.
    const std::string beside = tarnwick_refine::RefineFileBeside(path);
    if (settings_.refine.Any())
        return tarnwick_engine::WriteFileSafely(beside, tarnwick_refine::RefineSettingsJson(settings_.refine), true, error);
    std::error_code ec;
    std::filesystem::remove(beside, ec);
    return true;
}

QStringList ViewerWindow::KeyCommandFor(const std::string& input, const std::string& output,
                                        const std::string& settingsFile, long long frame) const {
    QStringList args;
    args << (setup_.scene ? "effect" : "key") << QString::fromStdString(input) << "-o" << QString::fromStdString(output);
    if (setup_.scene) {
        args << "--scene" << QString::fromStdString(settingsFile);
        if (!setup_.frames.IsSequence()) args << "--frame" << QString::number(frame);
    } else {
        args << "--config" << QString::fromStdString(settingsFile);
    }
    if (settings_.refine.Any())
        args << "--refine-file" << QString::fromStdString(tarnwick_refine::RefineFileBeside(settingsFile));
    if (setup_.pluginOption) args << "--plugin" << QString::fromStdString(*setup_.pluginOption);
    return args;
}

QString ViewerWindow::AskSavePath(const QString& title, const QString& name, const QString& filter,
                                  bool confirmOverwrite) {
    // Opens where the last dialog went, suggesting `name`.
    QFileDialog dialog(this, title, QDir(DialogFolder()).filePath(QFileInfo(name).fileName()), filter);
    dialog.setObjectName("saveDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString path = dialog.selectedFiles().first();
    UseFolder(QFileInfo(path).absolutePath());
    return path;
}

QString ViewerWindow::DialogFolder() {
    // This window's last folder; else the one an earlier session's dialog went to, if it is still
    // there; else beside the input.
    if (lastFolder_.isEmpty()) lastFolder_ = RememberedFolder();
    if (lastFolder_.isEmpty()) lastFolder_ = QFileInfo(QString::fromStdString(setup_.input)).absolutePath();
    return lastFolder_;
}

void ViewerWindow::UseFolder(const QString& folder) {
    lastFolder_ = folder;
    RememberFolder(folder);
}

bool ViewerWindow::SaveSettingsAs() {
    const QString filter = setup_.scene ? tr("Scene (*.tscene);;All files (*)") : tr("Filter settings (*.tflt);;All files (*)");
    const QString start = QString::fromStdString(
        SettingsPath() ? *SettingsPath() : SuggestSettingsName(setup_.input, setup_.scene != nullptr));
    const QString path = AskSavePath(tr("Save settings"), start, filter, true);
    if (path.isEmpty()) return false;
    std::string error;
    if (!SaveSettings(path.toStdString(), &error)) {
        QMessageBox::critical(this, tr("Save settings"), QString::fromStdString(error));
        return false;
    }
    history_.MarkSaved();
    (setup_.scene ? setup_.scenePath : setup_.configPath) = path.toStdString();  // Save writes here from now on
    HistoryChanged();
    statusBar()->showMessage(tr("Saved %1 (tarnwick %2 reads it)").arg(path, setup_.scene ? "effect --scene" : "key --config"), 6000);
    return true;
}

bool ViewerWindow::Save() {
    if (!SettingsPath()) return SaveSettingsAs();
    std::string error;
    if (!SaveSettings(*SettingsPath(), &error)) {
        QMessageBox::critical(this, tr("Save settings"), QString::fromStdString(error));
        return false;
    }
    history_.MarkSaved();
    HistoryChanged();
    statusBar()->showMessage(tr("Saved %1").arg(QString::fromStdString(*SettingsPath())), 6000);
    return true;
}

void ViewerWindow::OpenEffectPages() {
    pages_ = std::make_unique<EffectPages>(*effect_, dockWidget_);
    pages_->Widget()->setMinimumWidth(pages_->ParameterPage() ? pages_->ParameterPage()->width() + 24 : 360);
    dockWidget_->setWidget(pages_->Widget());
    if (DialogView* page = pages_->ParameterPage()) {
        connect(page, &DialogView::controlChanged, this, [this] {
            QTimer::singleShot(0, this, [this] { EffectChanged(); });
        });
        WatchDrags(page);
    }
}

void ViewerWindow::WatchDrags(DialogView* view) {
    connect(view, &DialogView::spinnerDragStarted, this, [this] { group_ = ++dragSerial_; });
    // A change not made by the drag starts a step of its own. The drag's last values may still
    // be on their way after the release: they are the drag's until another change comes.
    connect(view, &DialogView::controlChanged, this, [this, view] {
        if (!view->SpinnerDragging()) group_ = 0;
    });
}

std::string ViewerWindow::FilterState() const {
    if (!settings_.block) return {};
    std::string state = BlockBytes(*settings_.block);
    if (settings_.refine.Any()) state += tarnwick_refine::RefineSettingsJson(settings_.refine);
    return state;
}

std::string ViewerWindow::CurrentState() const {
    if (!effect_) return FilterState();
    std::string state = effectText_;
    if (settings_.refine.Any()) state += '\0' + tarnwick_refine::RefineSettingsJson(settings_.refine);
    return state;
}

void ViewerWindow::Record(std::string state) {
    if (history_.Record(std::move(state), group_)) HistoryChanged();
}

void ViewerWindow::HistoryChanged() {
    if (undoAction_) undoAction_->setEnabled(history_.CanUndo());
    if (redoAction_) redoAction_->setEnabled(history_.CanRedo());
    setWindowModified(history_.Modified());
}

void ViewerWindow::StepHistory(bool back) {
    if (back ? !history_.CanUndo() : !history_.CanRedo()) return;
    if (dock_ && dock_->Running() && dock_->Busy()) {
        // A change on its way is recorded first, so the step taken is the one before it.
        QTimer::singleShot(0, this, [this, back] { StepHistory(back); });
        return;
    }
    group_ = 0;
    ApplyState(back ? history_.Undo() : history_.Redo());
    HistoryChanged();
}

void ViewerWindow::ApplyState(const std::string& state) {
    if (dock_) {
        tarnwick_engine::FilterBlock block{};
        if (state.size() < block.size()) return;
        std::copy(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(block.size()),
                  reinterpret_cast<char*>(block.data()));
        tarnwick_refine::RefineSettings refine;
        std::string error;
        if (state.size() > block.size() &&
            !tarnwick_refine::ParseRefineSettings(std::string_view(state).substr(block.size()), &refine, &error))
            return;
        const bool refineChanged = refine != settings_.refine;
        settings_.refine = refine;
        refineControl_ = -1;
        if (refinePanel_) refinePanel_->Show(refine);
        ShowMaskRects();
        const bool blockChanged = !settings_.block || block != *settings_.block;
        dock_->Load(block);  // blockChanged keys it
        if (refineChanged && !blockChanged) {
            if (keyer_) StartKeyer();
            RequestKey();
        }
        return;
    }
    if (!effect_) return;
    // The scene's text, then the refinement's JSON after a NUL when any stage is on.
    const std::size_t nul = state.find('\0');
    const std::string sceneText = state.substr(0, nul);
    tarnwick_refine::RefineSettings refine;
    std::string error;
    if (nul != std::string::npos &&
        !tarnwick_refine::ParseRefineSettings(std::string_view(state).substr(nul + 1), &refine, &error))
        return;
    const bool refineChanged = refine != settings_.refine;
    settings_.refine = refine;
    refineControl_ = -1;
    if (refinePanel_) refinePanel_->Show(refine);
    ShowMaskRects();
    if (sceneText == effectText_) {
        if (refineChanged) {
            if (keyer_) StartKeyer();
            RequestKey();
        }
        return;
    }
    std::unique_ptr<tarnhost::Scene> scene = tarnhost::LoadSceneFromString(sceneText, {&plugin_}, &error);
    Effect* effect = nullptr;
    if (scene)
        for (Effect* e : scene->Effects())
            if (!effect && e && e->ClassID() == tarnhost::kTarnwickEffectClassId) effect = e;
    if (!effect) {
        statusBar()->showMessage(QString::fromStdString("cannot go back to those settings: " + error));
        return;
    }
    // The page is opened again on the effect as it was: its dialog object goes first.
    pages_.reset();
    setup_.scene = std::move(scene);
    effect_ = effect;
    OpenEffectPages();
    pages_->SetFrame(setup_.frames.frames[frameIndex_]);
    EffectChanged();
}

// Runs the tool once per argument list, in order, and stops at the first failure or on Cancel. It
// blocks its caller but keeps handling events, so the progress window stays responsive.
bool ViewerWindow::RunTool(const std::vector<QStringList>& runs, int framesPerRun, int total, const QString& what) {
    QProgressDialog progress(what, tr("Cancel"), 0, total, this);
    progress.setWindowModality(Qt::WindowModal);
    // Shows the progress at once; by default the dialog waits a few seconds first.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    int done = 0;
    for (const QStringList& args : runs) {
        // Cancel pressed while the last run ended, or between two runs, starts no more.
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) {
            statusBar()->showMessage(tr("Cancelled after %1 of %2 frames").arg(done).arg(total), 6000);
            return false;
        }
        QProcess tool;
        // Puts error output into the same stream, so readAll below can show what the tool said
        // when it fails.
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QString::fromStdString(setup_.tarnwickPath), args);
        if (!tool.waitForStarted(10000)) {
            QMessageBox::critical(this, what, tr("Cannot start %1: %2").arg(QString::fromStdString(setup_.tarnwickPath), tool.errorString()));
            return false;
        }
        // Each wait lasts at most 50 ms, which bounds how long a press on Cancel goes unnoticed.
        while (!tool.waitForFinished(50)) {
            QCoreApplication::processEvents();
            if (progress.wasCanceled()) {
                // tarnwick's Ctrl-C: finished frames stay, the frame in flight leaves nothing.
                ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
                tool.waitForFinished(30000);
                // done counts whole runs only: Cancel during the second run of 8 reports 8 frames,
                // whatever that run had already written.
                statusBar()->showMessage(tr("Cancelled after %1 of %2 frames").arg(done).arg(total), 6000);
                return false;
            }
        }
        if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            QMessageBox::critical(this, what, QString::fromLocal8Bit(tool.readAll()).trimmed());
            return false;
        }
        // The last run may be short: with 20 frames in runs of 8, done goes 8, 16 and then 20
        // instead of 24.
        done = std::min(total, done + framesPerRun);
        progress.setValue(done);
    }
    statusBar()->showMessage(tr("%1: done (%2 frames)").arg(what).arg(total), 6000);
    return true;
}

bool ViewerWindow::SaveFrame() {
    const QString path = AskSavePath(tr("Save the keyed frame"), QString::fromStdString(SuggestKeyedName(
                                         setup_.frames.IsClip()
                                             ? ClipFramesName(setup_.input, FrameDigits(setup_.frames.frames[frameIndex_]))
                                             : setup_.frames.FileOf(frameIndex_))),
                                     tr("Images (*.png *.tif *.tiff *.exr *.jpg);;All files (*)"), true);
    if (path.isEmpty()) return false;
    QTemporaryDir temp;
    const std::string settings = (temp.path() + (setup_.scene ? "/view.tscene" : "/view.tflt")).toStdString();
    std::string error;
    if (!temp.isValid() || !SaveSettings(settings, &error)) {
        QMessageBox::critical(this, tr("Save frame"), QString::fromStdString(error));
        return false;
    }
    const long long frame = setup_.frames.frames[frameIndex_];
    QStringList args = KeyCommandFor(setup_.frames.InputOf(frameIndex_), path.toStdString(), settings, frame);
    if (setup_.frames.IsClip()) args << "--frames" << QString::number(frame);  // the clip's frame, at its own time
    else if (setup_.scene && setup_.frames.IsSequence()) args << "--frame" << QString::number(frame);
    args << "--overwrite" << "-q";  // the file dialog asked about replacing
    return RunTool({args}, 1, 1, tr("Saving frame %1").arg(frame));
}

bool ViewerWindow::SaveSequence() {
    // The frames that exist are asked about below, all at once.
    const QString path = AskSavePath(tr("Save the keyed sequence (a frame pattern, name.####.ext)"),
                                     QString::fromStdString(SuggestKeyedName(setup_.frames.IsClip() ? ClipFramesName(setup_.input, "####")
                                                                                           : setup_.input)),
                                     tr("Images (*.png *.tif *.tiff *.exr *.jpg);;All files (*)"), false);
    if (path.isEmpty()) return false;
    auto pattern = tarnwick_engine::ParseFramePattern("output", path.toStdString());
    if (!pattern.value || !pattern.value->isSequence) {
        QMessageBox::critical(this, tr("Save sequence"), tr("Name the frames with a pattern such as keyed.####.png"));
        return false;
    }
    int existing = 0;
    for (long long f : setup_.frames.frames) existing += std::filesystem::exists(pattern.value->FileFor(f)) ? 1 : 0;
    if (existing > 0 &&
        QMessageBox::question(this, tr("Save sequence"), tr("%1 of these frames exist. Replace them?").arg(existing)) != QMessageBox::Yes)
        return false;
    QTemporaryDir temp;
    const std::string settings = (temp.path() + (setup_.scene ? "/view.tscene" : "/view.tflt")).toStdString();
    std::string error;
    if (!temp.isValid() || !SaveSettings(settings, &error)) {
        QMessageBox::critical(this, tr("Save sequence"), QString::fromStdString(error));
        return false;
    }
    // Runs of a few frames each, so the progress moves and Cancel stops between them too.
    const int perRun = 8;
    std::vector<QStringList> runs;
    const auto& frames = setup_.frames.frames;
    for (std::size_t i = 0; i < frames.size(); i += perRun) {
        QStringList list;
        for (std::size_t j = i; j < std::min(frames.size(), i + perRun); ++j) list << QString::number(frames[j]);
        QStringList args = KeyCommandFor(setup_.input, path.toStdString(), settings, frames[i]);
        args << "--frames" << list.join(',') << "-q";
        if (existing > 0) args << "--overwrite";
        runs.push_back(args);
    }
    return RunTool(runs, perRun, static_cast<int>(frames.size()), tr("Saving %1 frames").arg(frames.size()));
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
    if (!closing_ && !setup_.neverAsk && history_.Modified()) {
        const QString file = SettingsPath() ? QString::fromStdString(*SettingsPath()) : tr("a settings file");
        const auto choice = QMessageBox::question(this, tr("tarnwick view"), tr("Save the changes to %1?").arg(file),
                                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                                  QMessageBox::Save);
        if (choice == QMessageBox::Cancel || (choice == QMessageBox::Save && !Save())) {
            event->ignore();
            return;
        }
    }
    closing_ = true;
    player_->Stop();
    if (dock_) dock_->Stop();
    QMainWindow::closeEvent(event);
}

}  // namespace tarnwick_desktop
