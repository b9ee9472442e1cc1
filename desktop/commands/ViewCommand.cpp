// tarnwick view IN [--config FILE | --scene FILE]: the live keying viewer.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "VideoCodecs.h"
#include "commands/DesktopCommands.h"
#include "commands/DesktopHost.h"
#include "notation/Notation.h"
#include "outputs/ImageFiles.h"
#include "pipeline/ExitCode.h"
#include "plugin_host/FilterBlock.h"
#include "plugin_host/PluginHost.h"
#include "refine/RefineFile.h"
#include "refinement/RefineFileOption.h"
#include "tarnhost/TarnwickClasses.h"
#include "viewer/ViewerWindow.h"

namespace tarnwick_desktop {

using namespace tarnwick_engine;

namespace {

// "24", "23.976" or "24000/1001": a rate above 0 and at most 1000.
std::optional<double> ParseRate(const std::string& text) {
    const auto slash = text.find('/');
    char* end = nullptr;
    double n = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || (slash == std::string::npos ? *end != '\0' : end != text.c_str() + slash)) return std::nullopt;
    if (slash != std::string::npos) {
        const char* d = text.c_str() + slash + 1;
        const double den = std::strtod(d, &end);
        if (end == d || *end != '\0' || !(den > 0)) return std::nullopt;
        n /= den;
    }
    if (!(n > 0) || n > 1000) return std::nullopt;
    return n;
}

// Reads the refinement the viewer starts with, with the command line's checks and messages;
// the exit code (kExitOk when there is none to read).
int ReadViewRefinement(const ViewOptions& o, tarnwick_refine::RefineSettings* refine) {
    std::optional<std::string> file = o.refineFile;
    const std::optional<std::string>& settings = o.scene ? o.scene : o.config;
    std::error_code ec;
    if (!file && settings && std::filesystem::exists(tarnwick_refine::RefineFileBeside(*settings), ec))
        file = tarnwick_refine::RefineFileBeside(*settings);
    if (!file) return kExitOk;
    std::string error;
    int rc = ReadRefineFileOption(*file, !o.scene, refine, &error);
    if (rc == kExitOk && !(error = tarnwick_refine::CheckRefineSettings(*refine)).empty()) rc = kExitUsage;
    // The file beside the settings was not given as an option: it is named as itself.
    const std::string option = "--refine-file ";
    if (!o.refineFile && error.compare(0, option.size(), option) == 0) error.erase(0, option.size());
    if (rc != kExitOk) std::fprintf(stderr, "tarnwick view: %s\n", error.c_str());
    return rc;
}

}  // namespace

int RunView(const ViewOptions& o) {
    std::string error;
    std::optional<double> rate;  // unset: a clip's own, 24 for images
    if (o.rate) {
        auto r = ParseRate(*o.rate);
        if (!r) {
            std::fprintf(stderr, "tarnwick view: --rate %s: not a frame rate (for example 24, 25, 23.976 or 24000/1001)\n",
                         o.rate->c_str());
            return kExitUsage;
        }
        rate = *r;
    }
    std::size_t cacheBytes = 0;
    if (o.cacheMemory) {
        auto mib = ParseInteger("--cache-memory", *o.cacheMemory, 1, 1LL << 30);
        if (!mib.value) {
            std::fprintf(stderr, "tarnwick view: %s (MiB of decoded frames to keep)\n", mib.error.c_str());
            return kExitUsage;
        }
        cacheBytes = static_cast<std::size_t>(*mib.value) << 20;
    }
    auto frames = FindFrames(o.input, o.frames, &error);
    if (!frames) {
        std::fprintf(stderr, "tarnwick view: %s\n", error.c_str());
        // A clip that cannot be opened (missing, damaged, no video module) failed, as for tarnwick
        // key; a frame range it does not hold is the options' fault.
        const bool clipFailed = tarnwick_video::IsVideoInputPath(o.input) && error.rfind("--frames", 0) != 0;
        return clipFailed ? kExitFailed : kExitUsage;
    }
    if (!frames->IsClip() && !CheckReadable(frames->InputOf(0), &error)) {
        std::fprintf(stderr, "tarnwick view: %s\n", error.c_str());
        return kExitFailed;
    }
    // The matte refinement: --refine-file's, or the one saved beside the block or scene; said
    // before the plug-in is loaded, as the command line says it.
    tarnwick_refine::RefineSettings refine;
    if (int rc = ReadViewRefinement(o, &refine); rc != kExitOk) return rc;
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
    setup.neverAsk = o.screenshot.has_value();
    setup.rate = rate;
    setup.cacheBytes = cacheBytes;  // a screenshot run ends by itself, asking nothing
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
    setup.refine = refine;
    int status = 0;
    bool shot = true;
    {
        ViewerWindow window(host->Plugin(), host->Window(), std::move(setup));
        if (o.screenshot) {
            // The first picture, or the fault said in its place, is the screenshot.
            auto take = [&window, &o, &shot] {
                static bool done = false;
                if (done) return;
                done = true;
                QTimer::singleShot(200, &window, [&window, &o, &shot] {
                    shot = window.grab().save(QString::fromStdString(*o.screenshot));
                    if (!shot) std::fprintf(stderr, "tarnwick view: %s: cannot write the screenshot\n", o.screenshot->c_str());
                    window.close();
                });
            };
            QObject::connect(&window, &ViewerWindow::frameShown, &window, take);
            QObject::connect(&window, &ViewerWindow::faultShown, &window, take);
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
