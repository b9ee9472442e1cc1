// tarnwick effect: the render effect applied to each frame at that frame's time.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "JobOptions.h"
#include "ProgressBar.h"
#include "RefineChoices.h"
#include "frames/FileOrPattern.h"
#include "notation/FramePattern.h"
#include "outputs/SafeOutput.h"
#include "pipeline/JobRun.h"
#include "pipeline/PluginPasses.h"
#include "pipeline/RunPreparation.h"
#include "plugin_host/EffectSettings.h"
#include "refinement/RefineStages.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/Scenes.h"
#include "video/VideoRun.h"

namespace tarnwick_cli {
namespace {

struct EffectRun {
    const tarnhost::Plugin& plugin;
    const tarnhost::SceneDocument& scene;
    WORD matchAlpha;
};

}  // namespace

int RunEffectCommand(const EffectCommandOptions& options) {
    const std::string command = "effect";
    std::string error;
    auto values = ParseEffectOptions(options.color, options.threshold, options.alpha, options.ignoreBackground,
                                     options.invert, &error);
    if (!values) return PrintError(command, error), kExitUsage;
    std::optional<long long> singleFrame;
    if (options.frame) {
        auto f = ParseInteger("--frame", *options.frame, 0, kMaxFrame);
        if (!f) return PrintError(command, f.error), kExitUsage;
        const auto pattern = FileOrPattern("IN", options.input);
        if (options.common.frames || (pattern && pattern.value->isSequence))
            return PrintError(command, "--frame is for a single image; each frame of a sequence is at its own time "
                                       "(choose them with --frames)"), kExitUsage;
        singleFrame = *f.value;
    }
    const RefineChoice refinement = ChooseRefinement(options.refine, false);
    if (refinement.exitCode != kExitOk) return PrintError(command, refinement.error), refinement.exitCode;
    const bool refining = refinement.settings.Any();
    Job job;
    job.command = command;
    job.effectKey = *values;
    if (options.saveScene) job.extraOutputs.push_back(*options.saveScene);
    if (options.refine.saveRefine) job.extraOutputs.push_back(*options.refine.saveRefine);
    // The effect never changes red, green or blue; despill does.
    job.keepsColour = !(refining && refinement.settings.despill);
    job.alpha = AlphaNeed::Always;
    if (refining) job.refinement = std::make_shared<const tarnwick_refine::RefineSettings>(refinement.settings);
    if (int rc = JobFromOptions(options.common, {{"IN", options.input}}, &job); rc != kExitOk) return rc;
    PreparedRun run;
    ProgressBar progress(!job.quiet && ProgressBar::StderrIsTerminal());
    run.progress = &progress;
    if (int rc = PrepareJob(job, &run); rc != kExitOk) return rc;
    EffectOptionValues& effectValues = *job.effectKey;

    if (run.pick) {
        int rc = kExitOk;
        auto picked = PickColor(run.pickSource, *run.pick, &error, &rc, run.pickFrame, run.colour.get());
        if (!picked) return PrintError(command, error), rc;
        effectValues.color.plain = RgbUnit{UnitForByte((*picked)[0]), UnitForByte((*picked)[1]), UnitForByte((*picked)[2])};
    }
    auto plugin = LoadTarnwick(run.pluginPath, &error);
    if (!plugin) return PrintError(command, error), kExitFailed;
    auto scene = BuildEffectScene(*plugin, options.scene, effectValues, &error);
    if (!scene) return PrintError(command, error), kExitFailed;
    if (options.saveScene && !WriteFileSafely(*options.saveScene, scene->text, run.output.overwrite, &error))
        return PrintError(command, error), kExitFailed;

    if (int rc = SaveRefinement(options.refine, refinement.settings, run.output.overwrite, &error); rc != kExitOk)
        return PrintError(command, error), rc;
    EffectRun effectRun{*plugin, scene->document, static_cast<WORD>(SceneInverts(scene->document) ? 0xFFFF : 0)};
    RunMasks masks(refinement.settings);
    // Despill, cleanup and masks after the pass.
    if (refining)
        run.output.stages.push_back(
            std::make_shared<EffectRefineStage>(effectRun.matchAlpha, refinement.settings, masks));
    // A sequence's or a video's frames are each at their own number (a video's from 0); a single
    // image is at --frame's.
    const bool ownTimes = run.sequence || run.video;
    RunImages images(run);
    const RunTotals totals = RunJob(run, images, [&](long long frame, Bitmap& bm, const Bitmap*, Worker& w) {
        return RunEffectPass(effectRun.plugin, effectRun.scene, effectRun.matchAlpha,
                             ownTimes ? frame : singleFrame.value_or(0), bm, w);
    });
    return FinishRun(command, run, totals, DescribeEffectKey(scene->document));
}

}  // namespace tarnwick_cli
