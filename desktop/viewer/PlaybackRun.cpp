#include "viewer/PlaybackRun.h"

#include "pipeline/FrameWork.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PluginPasses.h"
#include "plugin_host/ProgressReport.h"
#include "tarnhost/SceneDocument.h"
#include "viewer/ViewRefineStage.h"

namespace tarnwick_desktop {

namespace {

std::vector<tarnwick_engine::FrameFiles> FilesOf(const PlaybackSetup& s) {
    std::vector<tarnwick_engine::FrameFiles> files(s.frames.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].frame = i < s.numbers.size() ? s.numbers[i] : static_cast<long long>(i);
        files[i].inputs = {s.frames[i].Name()};
    }
    return files;
}

}  // namespace

PlaybackRun::PlaybackRun(const tarnhost::Plugin& plugin, std::shared_ptr<FrameCache> cache, PlaybackSetup setup,
                         ViewerSink::Deliver deliver)
    : plugin_(plugin), setup_(std::move(setup)) {
    // Frames wanted ahead of the play head: enough for every worker and the frames waiting for
    // their turn, few enough that what is keyed ahead is soon shown.
    const int lead = 2 * std::max(1, setup_.jobs) + 2;
    feed_ = std::make_unique<PlayheadFeed>(FilesOf(setup_), setup_.order, setup_.first, lead);
    input_ = std::make_unique<PlaybackInput>(cache, setup_.frames, setup_.view.area);
    sink_ = std::make_unique<ViewerSink>(std::move(cache), *input_, *feed_, setup_.view, std::move(deliver));
    thread_ = std::thread([this] { Run(); });
}

PlaybackRun::~PlaybackRun() {
    Stop();
    thread_.join();
}

void PlaybackRun::Stop() {
    stop_ = true;
    feed_->Stop();
}

void PlaybackRun::Run() {
    using namespace tarnwick_engine;
    tarnwick_engine::BitmapWork pass;
    std::optional<tarnhost::SceneDocument> scene;
    if (setup_.block) {
        const FilterBlock& block = *setup_.block;
        pass = [this, &block](long long, Bitmap& source, const Bitmap* fg, Worker& worker) {
            return RunFilterPass(plugin_, block, source, fg, worker);
        };
    } else {
        // The scene read here, off the window's thread; each frame's effect is made from it.
        auto parsed = tarnhost::ParseSceneDocument(setup_.effectScene);
        if (auto* document = std::get_if<tarnhost::SceneDocument>(&parsed)) {
            scene = std::move(*document);
            pass = [this, &scene](long long frame, Bitmap& source, const Bitmap*, Worker& worker) {
                return RunEffectPass(plugin_, *scene, setup_.effectMatchAlpha, frame, source, worker);
            };
        } else {
            const std::string why = "the effect's scene cannot be read: " + std::get<std::string>(parsed);
            pass = [why](long long, Bitmap&, const Bitmap*, Worker&) { return FrameOutcome::Fail(why); };
        }
    }
    FrameStages stages;
    if (PerPixelStages(setup_.refine).Any()) {
        KeySettings key;
        key.block = setup_.block;
        key.refine = setup_.refine;
        key.effectMatchAlpha = setup_.effectMatchAlpha;
        stages.push_back(std::make_shared<ViewRefineStage>(std::move(key), *input_));
    }
    // Playback shows no progress; a frame's failure goes to the window through the sink.
    tarnwick_engine::ProgressReport unwatched;
    PipelineSettings settings;
    settings.jobs = setup_.jobs;
    settings.progress = &unwatched;
    settings.countKeyed = false;  // no summary to show
    settings.stop = &stop_;
    const std::vector<InputSource*> inputs{input_.get()};
    RunPipeline(*feed_, inputs, *sink_, settings, KeyedFrameWork(inputs, *sink_, stages, std::move(pass)));
}

}  // namespace tarnwick_desktop
