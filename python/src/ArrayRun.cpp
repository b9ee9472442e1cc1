#include "ArrayRun.h"

#include <utility>
#include <vector>

#include "ArrayFrames.h"
#include "pipeline/JobRun.h"
#include "pipeline/PluginPasses.h"
#include "plugin_host/EffectSettings.h"
#include "plugin_host/ProgressReport.h"
#include "refinement/RefineStages.h"

namespace tarnwick_python {
namespace {

using tarnwick_engine::Job;
using tarnwick_engine::JobInput;
using tarnwick_engine::PreparedRun;

// A script's run draws nothing; a frame's failure is kept to be raised, not printed.
class KeptFailure : public tarnwick_engine::ProgressReport {
public:
    void Message(const std::string& line) override {
        // The pipeline says a lone frame's failure as "tarnwick: WHAT".
        const std::string prefix = "tarnwick: ";
        if (message.empty()) message = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
    }
    std::string message;
};

// The job's arrays: the input keyed is made in `out`'s memory (ArrayInput); FG is only read.
// `colourFrom` is the input whose own samples the result keeps, or null.
Job ArrayJob(const char* command, const ArrayFramesGiven& arrays, const ArrayView* colourFrom) {
    Job job;
    job.command = command;
    if (arrays.bg) {
        job.inputs = {JobInput{"FG", "fg", std::make_shared<ArrayInput>(arrays.image, arrays.image)},
                      JobInput{"BG", "bg", std::make_shared<ArrayInput>(*arrays.bg, arrays.out)}};
    } else {
        job.inputs = {JobInput{"IN", "image", std::make_shared<ArrayInput>(arrays.image, arrays.out)}};
    }
    job.outputs.main = "out";
    job.outputs.held = std::make_shared<ArraySink>(arrays.out, colourFrom);
    job.jobs = 1;
    job.quiet = true;
    return job;
}

// The prepared job's one frame through RunJob with `pass`. Empty, or what failed.
std::string RunOneFrame(PreparedRun& run, const tarnwick_engine::BitmapWork& pass) {
    KeptFailure report;
    run.progress = &report;
    tarnwick_engine::RunImages images(run);
    const tarnwick_engine::RunTotals totals = tarnwick_engine::RunJob(run, images, pass);
    run.progress = nullptr;
    if (totals.done == 1) return {};
    if (totals.failed > 0) return report.message.empty() ? "the pass failed" : report.message;
    return "the pass was interrupted; out holds no result";
}

}  // namespace

Job FilterJob(const ArrayFramesGiven& arrays, tarnwick_engine::FilterKeySettings key,
              std::optional<tarnwick_engine::PixelPos> pick, const ArrayRefinement& refine) {
    const bool composite = arrays.bg.has_value();
    // Despilled colours and a composite's are the result's; a key keeps the input's own samples.
    const bool despilled = refine.settings && refine.settings->despill;
    Job job = ArrayJob(composite ? "composite" : "key", arrays, composite || despilled ? nullptr : &arrays.image);
    job.filterKey = std::move(key);
    job.pick = pick;
    job.keepsColour = !composite && !despilled;
    job.alpha = composite ? tarnwick_engine::AlphaNeed::WhenAnInputHasAlpha : tarnwick_engine::AlphaNeed::Always;
    job.refinement = refine.settings;
    return job;
}

Job EffectJob(const ArrayFramesGiven& arrays, tarnwick_engine::EffectOptionValues values, long long frame,
              std::optional<tarnwick_engine::PixelPos> pick, const ArrayRefinement& refine) {
    // The effect never changes red, green or blue; despill does, and its colours are the result's.
    const bool despilled = refine.settings && refine.settings->despill;
    Job job = ArrayJob("effect", arrays, despilled ? nullptr : &arrays.image);
    job.effectKey = std::move(values);
    job.frames = std::vector<long long>{frame};
    job.pick = pick;
    job.keepsColour = !despilled;
    job.refinement = refine.settings;
    return job;
}

std::string RunFilterJob(const tarnhost::Plugin& plugin, const tarnwick_engine::FilterBlock& block,
                         const ArrayFramesGiven& arrays, const ArrayRefinement& refine, PreparedRun& run) {
    std::optional<tarnwick_engine::RunMasks> masks;
    if (refine.settings) masks.emplace(*refine.settings, refine.masks, arrays.image.width, arrays.image.height);
    const std::size_t stages = run.output.stages.size();
    std::string error = RunOneFrame(run, tarnwick_engine::FilterWork(plugin, block, refine.settings.get(),
                                                                     masks ? &*masks : nullptr,
                                                                     arrays.bg.has_value(), &run.output));
    run.output.stages.resize(stages);  // the refinement's stage holds the masks, which end here
    return error;
}

std::string RunEffectJob(const tarnhost::Plugin& plugin, const tarnhost::SceneDocument& scene,
                         const ArrayFramesGiven& arrays, const ArrayRefinement& refine, PreparedRun& run) {
    const WORD matchAlpha = tarnwick_engine::SceneInverts(scene) ? 0xFFFF : 0;
    // Despill, cleanup and the mattes after the pass, as tarnwick effect runs them.
    std::optional<tarnwick_engine::RunMasks> masks;
    if (refine.settings) {
        masks.emplace(*refine.settings, refine.masks, arrays.image.width, arrays.image.height);
        run.output.stages.push_back(
            std::make_shared<tarnwick_engine::EffectRefineStage>(matchAlpha, *refine.settings, *masks));
    }
    std::string error =
        RunOneFrame(run, [&](long long number, Bitmap& bm, const Bitmap*, tarnwick_engine::Worker& worker) {
            return tarnwick_engine::RunEffectPass(plugin, scene, matchAlpha, number, bm, worker);
        });
    if (masks) run.output.stages.pop_back();  // it holds the masks, which end here
    return error;
}

}  // namespace tarnwick_python
