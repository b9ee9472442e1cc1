// tarnwick edit SCENE: the scene's render effect in its rollup pages, as a host's
// render-effects window shows them, at a frame of its choosing; Save writes the scene back
// through a temporary file, so a failed save leaves the old file as it was.
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <cstdio>
#include <filesystem>

#include "commands/DesktopCommands.h"
#include "commands/DesktopHost.h"
#include "dialogs/EffectPages.h"
#include "notation/Notation.h"
#include "pipeline/ExitCode.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Scenes.h"
#include "tarnhost/TarnwickClasses.h"

namespace tarnwick_desktop {

using namespace tarnwick_engine;

namespace {

// Shows the effect's pages with a frame box and a Save button. It refers to a scene and an effect
// owned by RunEdit, so both must outlive the window.
class EditWindow final : public QMainWindow {
public:
    EditWindow(tarnhost::Scene& scene, Effect& effect, std::string path, long long frame)
        : scene_(scene), path_(std::move(path)) {
        setWindowTitle(QString::fromStdString(std::filesystem::path(path_).filename().string()) +
                       QStringLiteral(" - tarnwick edit"));
        pages_ = std::make_unique<EffectPages>(effect, this);
        setCentralWidget(pages_->Widget());
        auto* bar = addToolBar(tr("Scene"));
        bar->setMovable(false);
        bar->addWidget(new QLabel(tr("Frame ")));
        frame_ = new QSpinBox;
        // The same limits RunEdit applies to --frame, so the narrowing to int on the next line
        // cannot lose anything.
        frame_->setRange(-1000000, 1000000);
        frame_->setValue(static_cast<int>(frame));
        bar->addWidget(frame_);
        bar->addSeparator();
        auto* save = new QPushButton(tr("&Save"));
        save->setShortcut(QKeySequence::Save);
        bar->addWidget(save);
        connect(frame_, &QSpinBox::valueChanged, this, [this](int f) { pages_->SetFrame(f); });
        connect(save, &QPushButton::clicked, this, [this] { Save(); });
        // The box got its value before the signal was connected, so the pages have to be told the
        // first frame directly.
        pages_->SetFrame(frame);
        // Taken after the pages are built and set to their frame, so anything that setup changes
        // in the scene does not count as an edit.
        saved_ = Text();
        statusBar()->showMessage(tr("Editing %1").arg(QString::fromStdString(path_)));
        resize(sizeHint().expandedTo(QSize(460, 360)));
    }

    // The result matters to closeEvent, which keeps the window open when saving fails. The
    // comparison text is renewed only after a successful write, so a failed save leaves the scene
    // marked as modified.
    bool Save() {
        std::string error;
        if (!tarnhost::SaveSceneFile(scene_, path_, &error)) {
            QMessageBox::critical(this, tr("tarnwick edit"), QString::fromStdString(error));
            return false;
        }
        saved_ = Text();
        statusBar()->showMessage(tr("Saved %1").arg(QString::fromStdString(path_)), 4000);
        std::printf("Saved %s\n", path_.c_str());
        return true;
    }
    // Compares the whole scene as text instead of tracking edits, so a value changed and then put
    // back needs no saving.
    bool Modified() const { return Text() != saved_; }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (Modified()) {
            const auto choice = QMessageBox::question(
                this, tr("tarnwick edit"), tr("Save the changes to %1?").arg(QString::fromStdString(path_)),
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
            // Save runs only when that button was chosen. Cancel and a failed save both refuse the
            // close, so the edits are still there to try again; Discard goes on to close.
            if (choice == QMessageBox::Cancel || (choice == QMessageBox::Save && !Save())) {
                event->ignore();
                return;
            }
        }
        pages_.reset();  // the dialog object goes while its pages' widgets still exist
        event->accept();
    }

private:
    std::string Text() const { return tarnhost::SaveSceneToString(scene_).value_or(""); }

    tarnhost::Scene& scene_;
    std::string path_;
    std::string saved_;
    std::unique_ptr<EffectPages> pages_;
    QSpinBox* frame_ = nullptr;
};

}  // namespace

int RunEdit(const EditOptions& o) {
    long long frame = 0;
    if (o.frame) {
        // Checked before the plug-in is loaded, so a bad frame number is reported as a usage error
        // straight away.
        auto parsed = ParseInteger("--frame", *o.frame, -1000000, 1000000);
        if (!parsed.value) {
            std::fprintf(stderr, "tarnwick edit: %s\n", parsed.error.c_str());
            return kExitUsage;
        }
        frame = *parsed.value;
    }
    std::string error;
    // Declared before the scene, so on every return path the scene and its effect are destroyed
    // while the module is still loaded.
    auto host = DesktopHost::Open(o.plugin, &error);
    if (!host) {
        std::fprintf(stderr, "tarnwick edit: %s\n", error.c_str());
        return kExitFailed;
    }
    std::unique_ptr<tarnhost::Scene> scene;
    std::error_code ec;
    // A path that does not exist is not an error: a scene with a fresh effect is made in memory,
    // and no file appears until Save.
    if (std::filesystem::exists(o.scene, ec)) {
        scene = tarnhost::LoadSceneFile(o.scene, {&host->Plugin()}, &error);
    } else if (ClassDesc* effectClass = EffectClass(host->Plugin())) {
        scene = tarnhost::SceneWithEffect(*effectClass, &error);
        if (scene) std::printf("%s does not exist yet: a new scene with a new effect; Save writes it\n", o.scene.c_str());
    } else {
        // Without an effect class no scene can be made; the message set here is printed by the
        // shared check below.
        error = ModuleProblem(host->Plugin(), "it offers no render effect");
    }
    if (!scene) {
        std::fprintf(stderr, "tarnwick edit: %s\n", error.c_str());
        return kExitFailed;
    }
    Effect* effect = nullptr;
    // Takes the first effect with the matching class and skips null entries; further ones of that
    // class stay in the scene but are not shown.
    for (Effect* e : scene->Effects())
        if (!effect && e && e->ClassID() == tarnhost::kTarnwickEffectClassId) effect = e;
    if (!effect) {
        std::fprintf(stderr, "tarnwick edit: %s: the scene holds no Tarnwick Effect\n", o.scene.c_str());
        return kExitFailed;
    }
    int status;
    {
        // The inner block destroys the window as soon as the event loop ends, while the scene and
        // effect it refers to still exist.
        EditWindow window(*scene, *effect, o.scene, frame);
        window.show();
        status = QApplication::exec();
    }
    scene.reset();  // before the plug-in that made its effect goes
    return status == 0 ? kExitOk : kExitFailed;
}

}  // namespace tarnwick_desktop
