#include "refinement/RefineStages.h"

#include "pipeline/PluginPasses.h"
#include "refinement/EffectMatteRefinement.h"
#include "refine/RefineStage.h"

#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {

namespace {

std::uint64_t CountTransparent(const Bitmap& bm) {
    const BMM_Color_64* px = tarnhost::Pixels(bm);
    const std::size_t n = std::size_t(bm.Width()) * bm.Height();
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += px[i].a == 0;
    return count;
}

}  // namespace

StageNeeds KeyRefineStage::Needs() const {
    StageNeeds needs;
    needs.area = StageNeeds::Area::WholeFrame;
    needs.sourceAlpha = settings_.keepAlpha;  // the pass overwrites the input's own
    return needs;
}

std::string KeyRefineStage::Run(StageFrame& f) {
    Bitmap& image = f.image;
    std::string error;
    const auto masks = masks_.Get(image.Width(), image.Height(), f.frame, &error);
    if (!masks) return error;
    BMM_Color_64* px = tarnhost::Pixels(image);
    if (f.sourceAlpha)
        for (std::size_t i = 0; i < f.sourceAlpha->size(); ++i) px[i].a = (*f.sourceAlpha)[i];
    tarnwick_refine::RefineKeyedFrame(px, image.Width(), image.Height(), key_, settings_, *masks);
    if (f.outcome) f.outcome->keyed = CountTransparent(image);
    return {};
}

StageNeeds EffectRefineStage::Needs() const {
    StageNeeds needs;
    needs.area = StageNeeds::Area::WholeFrame;
    return needs;
}

std::string EffectRefineStage::Run(StageFrame& f) {
    Bitmap& image = f.image;
    std::string error;
    const auto masks = masks_.Get(image.Width(), image.Height(), f.frame, &error);
    if (!masks) return error;
    RefineEffectMatte(tarnhost::Pixels(image), image.Width(), image.Height(), matchAlpha_, settings_, *masks);
    return {};
}

FrameOutcome RefinedCompositePass(const KeyMatch& key, const tarnwick_refine::RefineSettings& settings,
                                  RunMasks& masks, long long frame, Bitmap& source, const Bitmap& fg) {
    std::string error;
    const auto m = masks.Get(fg.Width(), fg.Height(), frame, &error);
    if (!m) return FrameOutcome::Fail(error);
    FrameOutcome done;
    done.pixels = std::size_t(fg.Width()) * fg.Height();
    done.keyed = tarnwick_refine::RefinedComposite(tarnhost::Pixels(source), tarnhost::Pixels(fg), fg.Width(),
                                                   fg.Height(), key, settings, *m);
    return done;
}

BitmapWork FilterWork(const tarnhost::Plugin& plugin, const FilterBlock& block,
                      const tarnwick_refine::RefineSettings* refine, RunMasks* masks, bool composite,
                      OutputOptions* output) {
    const KeyMatch key = tarnwick_refine::FilterBlockKey(block.data());
    if (refine && !composite) output->stages.push_back(std::make_shared<KeyRefineStage>(key, *refine, *masks));
    if (refine && composite) output->wholeFrames = true;
    return [&plugin, &block, refine, masks, key](long long frame, Bitmap& source, const Bitmap* fg, Worker& worker) {
        if (refine && fg) return RefinedCompositePass(key, *refine, *masks, frame, source, *fg);
        return RunFilterPass(plugin, block, source, fg, worker);
    };
}

}  // namespace tarnwick_engine
