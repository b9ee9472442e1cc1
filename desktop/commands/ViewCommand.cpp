// tarnwick view IN [--config FILE | --scene FILE]: the live keying viewer.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "commands/DesktopCommands.h"
#include "commands/DesktopHost.h"
#include "outputs/ImageFiles.h"
#include "pipeline/ExitCode.h"
#include "plugin_host/FilterBlock.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/TarnwickClasses.h"
#include "viewer/ViewerWindow.h"

namespace tarnwick_desktop {

using namespace tarnwick_engine;

int RunView(const ViewOptions& o) {
    std::string error;
    auto frames = FindFrames(o.input, o.frames, &error);
    if (!frames) {
        std::fprintf(stderr, "tarnwick view: %s\n", error.c_str());
        return kExitUsage;
    }
    if (!CheckReadable(frames->FileOf(0), &error)) {
        std::fprintf(stderr, "tarnwick view: %s\n", error.c_str());
        return kExitFailed;
    }
    auto host = DesktopHost::Open(o.plugin, &error);
    if (!host) {
        std::fprintf(stderr, "tarnwick view: %s\n", error.c_str());
        return kExitFailed;
    }
    ViewerSetup setup;
    setup.frames = *frames;
    setup.input = o.input;
    setup.configPath = o.config;
    setup.scenePath = o.scene;
    setup.pluginOption = o.plugin;
    setup.tarnwickPath = tarnhost::ModuleBesideExecutable("tarnwick");
    std::error_code ec;
    if (o.scene) {
        if (std::filesystem::exists(*o.scene, ec)) {
            setup.scene = tarnhost::LoadSceneFile(*o.scene, {&host->Plugin()}, &error);
        } else if (ClassDesc* effectClass = EffectClass(host->Plugin())) {
            setup.scene = tarnhost::SceneWithEffect(*effectClass, &error);
            if (setup.scene) std::printf("%s does not exist yet: a new effect; Save settings writes it\n", o.scene->c_str());
        }
        if (!setup.scene) {
            std::fprintf(stderr, "tarnwick view: %s\n", error.c_str());
            return kExitFailed;
        }
    } else {
        FilterKeySettings settings;
        settings.configFile = o.config;
        setup.block = BuildFilterBlock(host->Plugin(), settings, &error);
        if (!setup.block) {
            std::fprintf(stderr, "tarnwick view: %s\n", error.c_str());
            return kExitFailed;
        }
    }
    int status = 0;
    bool shot = true;
    {
        ViewerWindow window(host->Plugin(), host->Window(), std::move(setup));
        if (o.screenshot) {
            QObject::connect(&window, &ViewerWindow::frameShown, &window, [&window, &o, &shot] {
                static bool done = false;
                if (done) return;
                done = true;
                QTimer::singleShot(200, &window, [&window, &o, &shot] {
                    shot = window.grab().save(QString::fromStdString(*o.screenshot));
                    if (!shot) std::fprintf(stderr, "tarnwick view: %s: cannot write the screenshot\n", o.screenshot->c_str());
                    window.close();
                });
            });
        }
        window.show();
        QTimer::singleShot(0, &window, [&window] { window.Start(); });
        status = QApplication::exec();
    }
    // Copies of the effect the worker used are ended on this thread: before the plug-in goes.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return status == 0 && shot ? kExitOk : kExitFailed;
}

}  // namespace tarnwick_desktop
