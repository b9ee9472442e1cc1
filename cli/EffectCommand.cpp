// tarnwick effect: the render effect applied to each frame at that frame's time.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "JobOptions.h"
#include "RefineChoices.h"
#include "frames/FileOrPattern.h"
#include "notation/FramePattern.h"
#include "outputs/SafeOutput.h"
#include "pipeline/PluginPasses.h"
#include "pipeline/RunPreparation.h"
#include "pipeline/StreamedFrame.h"
#include "plugin_host/EffectSettings.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/Scenes.h"
#include "video/VideoRun.h"

namespace tarnwick_cli {
namespace {

struct EffectRun {
    const tarnhost::Plugin& plugin;
    const tarnhost::SceneDocument& scene;
    WORD matchAlpha;
    const OutputOptions& out;
    ReadOptions reading;
    // Despill, cleanup and masks after the pass; null when none was asked for.
    const tarnwick_refine::RefineSettings* refine = nullptr;
    RunMasks* masks = nullptr;
};

// The effect's pass on one frame's bitmap, then despill, cleanup and masks when asked for.
FrameOutcome EffectBitmap(const EffectRun& run, long long frame, Bitmap& bm, Worker& worker) {
    FrameOutcome done = RunEffectPass(run.plugin, run.scene, run.matchAlpha, frame, bm, worker);
    if (!run.refine || done.kind != FrameOutcome::Done) return done;
    std::string error;
    const auto masks = run.masks->Get(bm.Width(), bm.Height(), frame, &error);
    if (!masks) return FrameOutcome::Fail(error);
    RefineEffectMatte(tarnhost::Pixels(bm), bm.Width(), bm.Height(), run.matchAlpha, *run.refine, *masks);
    return done;
}

FrameOutcome EffectFrame(const EffectRun& run, long long frame, const FrameFiles& files, Worker& worker) {
    // A frame keyed by the pass alone streams through it (engine/pipeline/StreamedFrame.h).
    if (!run.refine && RunStreams(run.out))
        if (auto streamed = StreamFrame(files.inputs.front(), files, run.out, worker,
                                        [&](Bitmap& bm) { return EffectBitmap(run, frame, bm, worker); }))
            return *streamed;
    std::string error;
    ReadOptions reading = run.reading;
    reading.pool = worker.pool;  // the frame is read into the worker's kept memory
    auto image = ReadImage(files.inputs.front(), &error, reading);
    if (!image) return FrameOutcome::Fail(error);
    FrameOutcome done = RunPassWithStages(run.out.stages, frame, *image->bitmap, nullptr,
                                          [&] { return EffectBitmap(run, frame, *image->bitmap, worker); });
    if (done.kind != FrameOutcome::Done) return done;
    if (!WriteFrameOutputs(*image->bitmap, image->origin, files, run.out, &error, worker.pool))
        return FrameOutcome::Fail(error);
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
    EffectRun effectRun{*plugin, scene->document, static_cast<WORD>(SceneInverts(scene->document) ? 0xFFFF : 0),
                        run.output, InputReading(run)};
    RunMasks masks(refinement.settings);
    if (refining) {
        effectRun.refine = &refinement.settings;
        effectRun.masks = &masks;
    }
    if (run.video) {
        // A video's frames are at their own numbers (from 0), whatever --frame says of stills.
        const RunTotals totals = RunVideoFrames(run, [&](long long frame, Bitmap& bm, const Bitmap*, Worker& w) {
            return EffectBitmap(effectRun, frame, bm, w);
        });
        return FinishRun(command, run, totals, DescribeEffectKey(scene->document));
    }
    const RunTotals totals = RunFrames(run.frames, run.jobs, run.quiet, [&](const FrameFiles& f, Worker& w) {
        const long long frame = run.sequence ? f.frame : singleFrame.value_or(0);
        return EffectFrame(effectRun, frame, f, w);
    });
    return FinishRun(command, run, totals, DescribeEffectKey(scene->document));
}

}  // namespace tarnwick_cli
