#include "ArrayRun.h"

#include <memory>
#include <optional>
#include <vector>

#include "ArrayFrames.h"
#include "pipeline/FrameWork.h"
#include "pipeline/PluginPasses.h"
#include "plugin_host/EffectSettings.h"
#include "plugin_host/ProgressReport.h"
#include "refinement/RefineStages.h"

namespace tarnwick_python {
namespace {

using tarnwick_engine::FrameOutcome;
using tarnwick_engine::Worker;

// A script's run draws nothing; a frame's failure is kept to be raised, not printed.
class KeptFailure : public tarnwick_engine::ProgressReport {
public:
    void LookStarted(std::size_t) override {}
    void LookStep(std::size_t) override {}
    void LookFinished() override {}
    void RunStarted(std::size_t, int) override {}
    void FrameFraction(int, double) override {}
    void Title(const std::string&) override {}
    void FrameDone(int) override {}
    void RunFinished() override {}
    void Message(const std::string& line) override {
        // The pipeline says a lone frame's failure as "tarnwick: WHAT".
        const std::string prefix = "tarnwick: ";
        if (message.empty()) message = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
    }
    std::string message;
};

// One frame, numbered `number`, from `inputs` (the last is the one keyed) into `sink`: the
// pipeline's own work on it, with `pass` between `stages`. Empty, or what failed.
std::string RunOneFrame(long long number, std::vector<std::string> names, std::vector<ArrayInput*> inputs,
                        ArraySink& sink, const tarnwick_engine::FrameStages& stages,
                        tarnwick_engine::BitmapWork pass) {
    std::vector<tarnwick_engine::FrameFiles> frames(1);
    frames[0].frame = number;
    frames[0].inputs = std::move(names);
    frames[0].output = "out";
    std::vector<tarnwick_engine::InputSource*> from(inputs.begin(), inputs.end());
    KeptFailure report;
    const tarnwick_engine::RunTotals totals =
        tarnwick_engine::RunPipeline(frames, from, sink, {1, &report, false},
                                     tarnwick_engine::KeyedFrameWork(from, sink, stages, std::move(pass)));
    if (totals.done == 1) return {};
    if (totals.failed > 0) return report.message.empty() ? "the pass failed" : report.message;
    return "the pass was interrupted; out holds no result";
}

KeyMatch BlockKey(const tarnwick_engine::FilterBlock& block) { return tarnwick_refine::FilterBlockKey(block.data()); }

}  // namespace

std::string RunKey(const tarnhost::Plugin& plugin, const tarnwick_engine::FilterBlock& block, const ArrayView& in,
                   const ArrayView& out, const ArrayRefinement& refine) {
    ArrayInput source(in, out);
    // Despilled colours are the stage's; otherwise the input's own samples are kept.
    const bool despilled = refine.settings && refine.settings->despill;
    ArraySink sink(out, despilled ? nullptr : &in);
    tarnwick_engine::FrameStages stages;
    std::optional<tarnwick_engine::RunMasks> masks;
    if (refine.settings) {
        masks.emplace(*refine.settings, *refine.masks, in.width, in.height);
        stages.push_back(std::make_shared<tarnwick_engine::KeyRefineStage>(BlockKey(block), *refine.settings, *masks));
    }
    return RunOneFrame(0, {"image"}, {&source}, sink, stages,
                       [&](long long, Bitmap& bm, const Bitmap*, Worker& worker) {
                           return tarnwick_engine::RunFilterPass(plugin, block, bm, nullptr, worker);
                       });
}

std::string RunComposite(const tarnhost::Plugin& plugin, const tarnwick_engine::FilterBlock& block,
                         const ArrayView& fg, const ArrayView& bg, const ArrayView& out,
                         const ArrayRefinement& refine) {
    ArrayInput foreground(fg, fg), background(bg, out);
    ArraySink sink(out, nullptr);
    std::optional<tarnwick_engine::RunMasks> masks;
    if (refine.settings) masks.emplace(*refine.settings, *refine.masks, fg.width, fg.height);
    return RunOneFrame(0, {"fg", "bg"}, {&foreground, &background}, sink, {},
                       [&](long long frame, Bitmap& bm, const Bitmap* f, Worker& worker) {
                           // A refined composite keys FG by the refinement in place of the pass.
                           if (refine.settings)
                               return tarnwick_engine::RefinedCompositePass(BlockKey(block), *refine.settings,
                                                                            *masks, frame, bm, *f);
                           return tarnwick_engine::RunFilterPass(plugin, block, bm, f, worker);
                       });
}

std::string RunEffect(const tarnhost::Plugin& plugin, const tarnhost::SceneDocument& scene, long long frame,
                      const ArrayView& in, const ArrayView& out) {
    ArrayInput source(in, out);
    ArraySink sink(out, &in);
    const WORD matchAlpha = tarnwick_engine::SceneInverts(scene) ? 0xFFFF : 0;
    return RunOneFrame(frame, {"image"}, {&source}, sink, {},
                       [&](long long number, Bitmap& bm, const Bitmap*, Worker& worker) {
                           return tarnwick_engine::RunEffectPass(plugin, scene, matchAlpha, number, bm, worker);
                       });
}

}  // namespace tarnwick_python
