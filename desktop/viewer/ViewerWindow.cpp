#include "viewer/ViewerWindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <csignal>
#include <filesystem>

#include "dialogs/EffectPages.h"
#include "dialogs/SwatchWidget.h"
#include "outputs/SafeOutput.h"
#include "plugin_host/FilterControls.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/Controls.h"
#include "tarnhost/TarnwickClasses.h"
#include "viewer/FilterDock.h"
#include "viewer/FrameImages.h"

namespace tarnwick_desktop {

namespace {

// The key colour's swatch: the same id in the Control dialog and in the effect's page.
constexpr int kKeySwatch = tarnwick_engine::kKeySwatchControl;

}  // namespace

ViewerWindow::ViewerWindow(const tarnhost::Plugin& plugin, HWND host, ViewerSetup setup)
    : plugin_(plugin), host_(host), setup_(std::move(setup)) {
    setWindowTitle(QString::fromStdString(std::filesystem::path(setup_.input).filename().string()) +
                   QStringLiteral(" - tarnwick view"));
    image_ = new ImageView(this);
    setCentralWidget(image_);
    dockWidget_ = new QDockWidget(tr("Key"), this);
    dockWidget_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, dockWidget_);
    pixelLabel_ = new QLabel;
    statusBar()->addPermanentWidget(pixelLabel_);

    if (setup_.scene) {
        for (Effect* e : setup_.scene->Effects())
            if (!effect_ && e && e->ClassID() == tarnhost::kTarnwickEffectClassId) effect_ = e;
    }
    if (effect_) {
        dockWidget_->setWindowTitle(tr("Render effect"));
        pages_ = std::make_unique<EffectPages>(*effect_, dockWidget_);
        pages_->Widget()->setMinimumWidth(pages_->ParameterPage() ? pages_->ParameterPage()->width() + 24 : 360);
        dockWidget_->setWidget(pages_->Widget());
        if (DialogView* page = pages_->ParameterPage())
            connect(page, &DialogView::controlChanged, this, [this] {
                QTimer::singleShot(0, this, [this] { EffectChanged(); });
            });
    } else {
        dockWidget_->setWindowTitle(tr("Tarnwick Control"));
        filter_ = tarnwick_engine::NewFilter(plugin_);
        settings_.block = setup_.block;
        if (filter_ && setup_.block) {
            dock_ = std::make_unique<FilterDock>(*filter_, host_, *setup_.block, dockWidget_);
            connect(dock_.get(), &FilterDock::viewReady, this, [this](DialogView* view) { dockWidget_->setWidget(view); });
            connect(dock_.get(), &FilterDock::blockChanged, this, [this](const tarnwick_engine::FilterBlock& block) {
                settings_.block = block;
                RequestKey();
            });
            connect(dock_.get(), &FilterDock::failed, this,
                    [this](const QString& message) { statusBar()->showMessage(message); });
        }
    }
    connect(image_, &ImageView::picked, this, [this](QPoint p) { Pick(p); });
    connect(image_, &ImageView::hovered, this, [this](QPoint p) { Hover(p); });
    connect(image_, &ImageView::areaChanged, this, [this] { ViewMoved(); });
    BuildToolbar();
    worker_ = std::make_unique<KeyWorker>(plugin_, [this](std::shared_ptr<KeyResult> result) {
        QMetaObject::invokeMethod(this, [this, result] { Show(result); }, Qt::QueuedConnection);
    });
    resize(1280, 800);
}

ViewerWindow::~ViewerWindow() {
    worker_.reset();  // no pass runs on the effect or the filter below any more
    settings_ = {};
    shown_.reset();
    dock_.reset();
    pages_.reset();
}

void ViewerWindow::BuildToolbar() {
    QToolBar* bar = addToolBar(tr("View"));
    bar->setMovable(false);
    auto* modes = new QActionGroup(this);
    const std::pair<const char*, ViewMode> entries[] = {
        {"&Result", ViewMode::Result}, {"&Matte", ViewMode::Matte}, {"&Original", ViewMode::Original}, {"&Split", ViewMode::Split}};
    for (const auto& [name, mode] : entries) {
        QAction* a = bar->addAction(tr(name));
        a->setCheckable(true);
        a->setChecked(mode == ViewMode::Result);
        modes->addAction(a);
        const ViewMode m = mode;
        connect(a, &QAction::triggered, this, [this, m] { image_->SetMode(m); });
    }
    bar->addSeparator();
    bar->addAction(tr("&Fit"), this, [this] { image_->FitToWindow(); });
    bar->addAction(tr("100%"), this, [this] { image_->ZoomAbout(QPointF(image_->width() / 2.0, image_->height() / 2.0), 1.0 / image_->Zoom()); });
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
        bar->addWidget(new QLabel(tr(" Frame ")));
        bar->addWidget(slider_);
        bar->addWidget(frameLabel_);
        connect(slider_, &QSlider::valueChanged, this, [this](int i) { SetFrameIndex(static_cast<std::size_t>(i)); });
    }
    bar->addSeparator();
    bar->addAction(tr("Save &frame..."), this, [this] { emit saveFinished(SaveFrame()); })->setObjectName("saveFrame");
    if (setup_.frames.IsSequence())
        bar->addAction(tr("Save se&quence..."), this, [this] { emit saveFinished(SaveSequence()); })
            ->setObjectName("saveSequence");
    bar->addAction(tr("Save se&ttings..."), this, [this] { emit saveFinished(SaveSettingsAs()); })
        ->setObjectName("saveSettings");
    if (frameLabel_) frameLabel_->setText(QString::number(setup_.frames.frames[0]));
}

void ViewerWindow::Start() {
    if (effect_) {
        pages_->SetFrame(setup_.frames.frames[frameIndex_]);
        EffectChanged();
        return;
    }
    RequestKey();
    if (dock_) dock_->Run();
}

DialogView* ViewerWindow::Controls() const {
    if (dock_) return dock_->View();
    return pages_ ? pages_->ParameterPage() : nullptr;
}

void ViewerWindow::SetFrameIndex(std::size_t index) {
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
    pickSize_ = size;
}

bool ViewerWindow::SetDisplay(const std::string& display, const std::string& view, std::string* error) {
    std::shared_ptr<const tarnwick_colour::ColourTransform> t;
    if (!display.empty()) {
        if (!colour_) colour_ = DisplayColour::Open(error);
        if (!colour_ || !(t = colour_->For(setup_.frames.FileOf(frameIndex_), {display, view}, error))) return false;
    }
    display_ = std::move(t);
    RequestKey();
    return true;
}

void ViewerWindow::RequestKey() {
    if (!worker_ || (!settings_.block && !settings_.effect)) return;
    KeyRequest request;
    request.display = display_;
    request.file = setup_.frames.FileOf(frameIndex_);
    request.frame = setup_.frames.frames[frameIndex_];
    request.settings = settings_;
    request.area = image_->Area();
    requested_ = worker_->Submit(std::move(request));
}

void ViewerWindow::ViewMoved() {
    // One request for the zooms and pans of one turn of the event loop.
    if (viewMoved_) return;
    viewMoved_ = true;
    QTimer::singleShot(0, this, [this] {
        viewMoved_ = false;
        if (!shown_ || !(shown_->area == image_->Area())) RequestKey();
    });
}

bool ViewerWindow::Settled() const {
    if ((dock_ && dock_->Busy()) || viewMoved_) return false;
    return shown_ && shown_->generation == requested_ && shown_->keyed && painted_ == requested_;
}

void ViewerWindow::Show(std::shared_ptr<KeyResult> result) {
    if (!result || (shown_ && result->generation < shown_->generation)) return;
    if (!result->error.empty()) {
        statusBar()->showMessage(QString::fromStdString(result->error));
        return;
    }
    const bool samePictures = shown_ && shown_->resultPicture.cacheKey() == result->resultPicture.cacheKey() &&
                              shown_->originalPicture.cacheKey() == result->originalPicture.cacheKey() &&
                              shown_->area == result->area;
    shown_ = result;
    if (!samePictures) {
        const QSize frameSize = result->original ? QSize(result->original->Width(), result->original->Height()) : QSize();
        image_->SetPictures(frameSize, result->area, result->target, result->originalPicture, result->resultPicture,
                            result->mattePicture);
        image_->repaint();  // on screen before anything else is asked of the window
    }
    painted_ = result->generation;
    statusBar()->showMessage(result->keyed ? tr("Frame %1 keyed in %2 ms").arg(result->frame).arg(result->keyMilliseconds, 0, 'f', 1)
                                           : tr("Frame %1: the part in view keyed in %2 ms")
                                                 .arg(result->frame).arg(result->keyMilliseconds, 0, 'f', 1));
    emit frameShown(result->generation);
}

void ViewerWindow::Pick(QPoint pixel) {
    if (!shown_ || !shown_->original) return;
    auto rgb = PickColor(*shown_->original, pixel.x(), pixel.y(), pickSize_);
    DialogView* controls = Controls();
    if (!rgb || !controls) return;
    ControlWidget* swatch = controls->Control(kKeySwatch);
    if (!swatch) return;
    const COLORREF color = RGB((*rgb)[0], (*rgb)[1], (*rgb)[2]);
    controls->Act(*swatch, [color](HWND window) { return tarnhost::UserPickColor(window, color); });
    statusBar()->showMessage(tr("Key picked at %1,%2: %3, %4, %5")
                                 .arg(pixel.x()).arg(pixel.y()).arg((*rgb)[0]).arg((*rgb)[1]).arg((*rgb)[2]));
}

void ViewerWindow::Hover(QPoint pixel) {
    if (!shown_ || !shown_->original || !shown_->keyed) return;  // the whole frame is being keyed
    const Bitmap& o = *shown_->original;
    if (pixel.x() < 0 || pixel.y() < 0 || pixel.x() >= o.Width() || pixel.y() >= o.Height()) {
        pixelLabel_->clear();
        return;
    }
    auto c = PickColor(o, pixel.x(), pixel.y(), 1);
    const BMM_Color_64 keyed = tarnhost::Pixels(*shown_->keyed)[static_cast<std::size_t>(pixel.y()) * o.Width() + pixel.x()];
    pixelLabel_->setText(tr("%1,%2  rgb %3 %4 %5  alpha %6  zoom %7%")
                             .arg(pixel.x()).arg(pixel.y()).arg((*c)[0]).arg((*c)[1]).arg((*c)[2])
                             .arg(keyed.a >> 8).arg(image_->Zoom() * 100, 0, 'f', 0));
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
    // The worker applies a copy of its own, made from the scene's text as the command line
    // makes it; the copy goes on the Qt thread, where every scene is made and ended.
    std::unique_ptr<tarnhost::Scene> copy = tarnhost::LoadSceneFromString(*text, {&plugin_}, &error);
    Effect* effect = nullptr;
    if (copy)
        for (Effect* e : copy->Effects())
            if (!effect && e && e->ClassID() == tarnhost::kTarnwickEffectClassId) effect = e;
    if (!effect) {
        statusBar()->showMessage(QString::fromStdString(error.empty() ? "the scene holds no Tarnwick Effect" : error));
        return;
    }
    auto* scene = copy.release();
    QPointer<ViewerWindow> self = this;
    settings_.effect = std::shared_ptr<Effect>(effect, [scene](Effect*) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [scene] { delete scene; }, Qt::QueuedConnection);
    });
    RequestKey();
}

bool ViewerWindow::SaveSettings(const std::string& path, std::string* error) {
    if (setup_.scene) return tarnhost::SaveSceneFile(*setup_.scene, path, error);
    if (!settings_.block) {
        *error = "no settings to save";
        return false;
    }
    const std::string bytes(reinterpret_cast<const char*>(settings_.block->data()), settings_.block->size());
    return tarnwick_engine::WriteFileSafely(path, bytes, true, error);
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
    if (setup_.pluginOption) args << "--plugin" << QString::fromStdString(*setup_.pluginOption);
    return args;
}

QString ViewerWindow::AskSavePath(const QString& title, const QString& start, const QString& filter,
                                  bool confirmOverwrite) {
    QFileDialog dialog(this, title, start, filter);
    dialog.setObjectName("saveDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

bool ViewerWindow::SaveSettingsAs() {
    const QString filter = setup_.scene ? tr("Scene (*.tscene);;All files (*)") : tr("Filter settings (*.tflt);;All files (*)");
    QString start = QString::fromStdString(setup_.scene ? setup_.scenePath.value_or("shot.tscene")
                                                        : setup_.configPath.value_or("shot.tflt"));
    const QString path = AskSavePath(tr("Save settings"), start, filter, true);
    if (path.isEmpty()) return false;
    std::string error;
    if (!SaveSettings(path.toStdString(), &error)) {
        QMessageBox::critical(this, tr("Save settings"), QString::fromStdString(error));
        return false;
    }
    statusBar()->showMessage(tr("Saved %1 (tarnwick %2 reads it)").arg(path, setup_.scene ? "effect --scene" : "key --config"), 6000);
    return true;
}

bool ViewerWindow::RunTool(const std::vector<QStringList>& runs, int framesPerRun, int total, const QString& what) {
    QProgressDialog progress(what, tr("Cancel"), 0, total, this);
    progress.setWindowModality(Qt::WindowModal);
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
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QString::fromStdString(setup_.tarnwickPath), args);
        if (!tool.waitForStarted(10000)) {
            QMessageBox::critical(this, what, tr("Cannot start %1: %2").arg(QString::fromStdString(setup_.tarnwickPath), tool.errorString()));
            return false;
        }
        while (!tool.waitForFinished(50)) {
            QCoreApplication::processEvents();
            if (progress.wasCanceled()) {
                // tarnwick's Ctrl-C: finished frames stay, the frame in flight leaves nothing.
                ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
                tool.waitForFinished(30000);
                statusBar()->showMessage(tr("Cancelled after %1 of %2 frames").arg(done).arg(total), 6000);
                return false;
            }
        }
        if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            QMessageBox::critical(this, what, QString::fromLocal8Bit(tool.readAll()).trimmed());
            return false;
        }
        done = std::min(total, done + framesPerRun);
        progress.setValue(done);
    }
    statusBar()->showMessage(tr("%1: done (%2 frames)").arg(what).arg(total), 6000);
    return true;
}

bool ViewerWindow::SaveFrame() {
    const QString path = AskSavePath(tr("Save the keyed frame"), tr("keyed.png"),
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
    QStringList args = KeyCommandFor(setup_.frames.FileOf(frameIndex_), path.toStdString(), settings, frame);
    if (setup_.scene && setup_.frames.IsSequence()) args << "--frame" << QString::number(frame);
    args << "--overwrite" << "-q";  // the file dialog asked about replacing
    return RunTool({args}, 1, 1, tr("Saving frame %1").arg(frame));
}

bool ViewerWindow::SaveSequence() {
    // The frames that exist are asked about below, all at once.
    const QString path = AskSavePath(tr("Save the keyed sequence (a frame pattern, name.####.ext)"), tr("keyed.####.png"),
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
    if (dock_) dock_->Stop();
    QMainWindow::closeEvent(event);
}

}  // namespace tarnwick_desktop
