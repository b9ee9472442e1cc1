// tarnwick effect: the render effect applied to each frame at that frame's time.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "EffectSettings.h"
#include "ImageCommand.h"
#include "SafeOutput.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/EffectRender.h"
#include "tarnhost/Scenes.h"
#include "tarnhost/Time.h"

namespace tarnwick_cli {
namespace {

FrameOutcome Failed(std::string message) { return {FrameOutcome::Failed, std::move(message), 0, 0}; }

FrameOutcome EffectFrame(const tarnhost::Plugin& plugin, const std::string& sceneText, WORD matchAlpha,
                         long long frame, const OutputOptions& out, const FrameFiles& files, Worker& worker) {
    std::string error;
    auto image = ReadImage(files.inputs.front(), &error);
    if (!image) return Failed(error);
    {
        // Each frame gets its own effect, loaded from the run's scene.
        auto scene = tarnhost::LoadSceneFromString(sceneText, {&plugin}, &error);
        if (!scene || scene->Size() == 0) return Failed("cannot load the effect: " + error);
        Effect* effect = scene->At(0);
        PassMonitor monitor(worker.progress, worker.slot);
        EffectAbort abort(monitor);
        Bitmap& bm = *image->bitmap;
        RenderGlobalContext context{bm.Width(), bm.Height(), tarnhost::FrameTime(frame)};
        effect->ApplyEffect(tarnhost::FrameTime(frame), &bm, &context, &abort);
        if (monitor.Stopped()) return {FrameOutcome::Interrupted, {}, 0, 0};
        // The pass has no result; one that did not reach every row failed.
        if (monitor.RowsStarted() != bm.Height())
            return Failed("the effect stopped after " + std::to_string(monitor.RowsStarted()) + " of " +
                          std::to_string(bm.Height()) + " rows; nothing was written");
    }
    Bitmap& result = *image->bitmap;
    FrameOutcome done;
    done.pixels = std::uint64_t(result.Width()) * result.Height();
    const BMM_Color_64* px = tarnhost::Pixels(result);
    for (std::uint64_t i = 0; i < done.pixels; ++i) done.keyed += px[i].a == matchAlpha;
    if (!WriteFrameOutputs(result, image->origin, files, out, &error)) return Failed(error);
    return done;
}

}  // namespace

int RunEffectCommand(const EffectCommandOptions& options) {
    const std::string command = "effect";
    std::string error;
    auto values = ParseEffectOptions(options.color, options.threshold, options.alpha, options.ignoreBackground,
                                     options.invert, &error);
    if (!values) return PrintError(command, error), kExitUsage;
    if (values->color.Given() && options.common.pick)
        return PrintError(command, "--color and --pick both give the key colour; give one"), kExitUsage;
    std::optional<long long> singleFrame;
    if (options.frame) {
        auto f = ParseInteger("--frame", *options.frame, 0, kMaxFrame);
        if (!f) return PrintError(command, f.error), kExitUsage;
        if (options.common.frames)
            return PrintError(command, "--frame is for a single image; a sequence takes --frames"), kExitUsage;
        singleFrame = *f.value;
    }
    std::vector<std::string> extra;
    if (options.saveScene) extra.push_back(*options.saveScene);
    PreparedRun run;
    if (int rc = PrepareImageCommand(command, options.common, {{"IN", options.input}}, extra, &run); rc != kExitOk)
        return rc;

    if (run.pick) {
        auto picked = PickColor(run.pickSource, *run.pick, &error);
        if (!picked) return PrintError(command, error), kExitFailed;
        values->color.plain = RgbUnit{UnitForByte((*picked)[0]), UnitForByte((*picked)[1]), UnitForByte((*picked)[2])};
    }
    auto plugin = LoadTarnwick(run.pluginPath, &error);
    if (!plugin) return PrintError(command, error), kExitFailed;
    auto scene = BuildEffectScene(*plugin, options.scene, *values, &error);
    if (!scene) return PrintError(command, error), kExitFailed;
    if (options.saveScene && !WriteFileSafely(*options.saveScene, *scene, run.output.overwrite, &error))
        return PrintError(command, error), kExitFailed;

    const WORD matchAlpha = SceneInverts(*scene) ? 0xFFFF : 0;
    const RunTotals totals = RunFrames(run.frames, run.jobs, run.quiet, [&](const FrameFiles& f, Worker& w) {
        const long long frame = options.common.frames ? f.frame : singleFrame.value_or(0);
        return EffectFrame(*plugin, *scene, matchAlpha, frame, run.output, f, w);
    });
    return FinishRun(command, run, totals);
}

}  // namespace tarnwick_cli
