#include "viewer/ViewRefinement.h"

#include "refinement/EffectMatteRefinement.h"
#include "refinement/RefineMaskFiles.h"
#include "tarnhost/Bitmaps.h"
#include "viewer/FrameImages.h"

namespace tarnwick_desktop {

tarnwick_refine::RefineSettings PerPixelStages(const tarnwick_refine::RefineSettings& s) {
    tarnwick_refine::RefineSettings p = s;
    p.despeckle = p.shrink = p.grow = p.feather = 0;
    return p;
}

std::vector<WORD> AlphaToKeep(const tarnwick_refine::RefineSettings& s, const Bitmap& bitmap) {
    std::vector<WORD> alpha;
    if (!s.keepAlpha) return alpha;
    const BMM_Color_64* px = tarnhost::Pixels(bitmap);
    alpha.resize(std::size_t(bitmap.Width()) * bitmap.Height());
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = px[i].a;
    return alpha;
}

void RefineAfterPass(const KeySettings& k, const tarnwick_refine::RefineSettings& refine, Bitmap& bitmap,
                     const std::vector<WORD>& ownAlpha, const tarnwick_refine::FrameMasks& masks) {
    if (!refine.Any()) return;
    BMM_Color_64* px = tarnhost::Pixels(bitmap);
    const int w = bitmap.Width(), h = bitmap.Height();
    if (k.block) {
        // As tarnwick key: the input's own alpha back where the pass wrote its matte, then the stage.
        if (ownAlpha.size() == std::size_t(w) * h)
            for (std::size_t i = 0; i < ownAlpha.size(); ++i) px[i].a = ownAlpha[i];
        tarnwick_refine::RefineKeyedFrame(px, w, h, tarnwick_refine::FilterBlockKey(k.block->data()), refine, masks);
    } else {
        tarnwick_engine::RefineEffectMatte(px, w, h, k.effectMatchAlpha, refine, masks);
    }
}

void RefineViewPixels(const KeySettings& k, const tarnwick_refine::RefineSettings& perPixel, Bitmap& bitmap,
                      const std::vector<WORD>& ownAlpha, const tarnwick_refine::FrameMasks& masks) {
    // The difference key estimates the backing from all the pixels in view, and despill weighs a
    // pixel's neighbourhood (refine/HueAllowance.h): one piece too.
    if (!k.block || !perPixel.Any() || perPixel.distance == tarnwick_refine::KeyDistance::Difference ||
        perPixel.despill)
        return RefineAfterPass(k, perPixel, bitmap, ownAlpha, masks);
    BMM_Color_64* px = tarnhost::Pixels(bitmap);
    const int w = bitmap.Width(), h = bitmap.Height();
    if (ownAlpha.size() == std::size_t(w) * h)
        for (std::size_t i = 0; i < ownAlpha.size(); ++i) px[i].a = ownAlpha[i];
    const KeyMatch key = tarnwick_refine::FilterBlockKey(k.block->data());
    ForRowBands(h, [&](int first, int last) {
        const std::size_t from = std::size_t(first) * w, to = std::size_t(last) * w;
        tarnwick_refine::FrameMasks band;
        if (!masks.garbage.empty()) band.garbage.assign(masks.garbage.begin() + from, masks.garbage.begin() + to);
        if (!masks.holdout.empty()) band.holdout.assign(masks.holdout.begin() + from, masks.holdout.begin() + to);
        tarnwick_refine::RefineKeyedFrame(px + from, w, last - first, key, perPixel, band);
    });
}

tarnwick_refine::FrameMasks SampleMasks(const tarnwick_refine::FrameMasks& frame, int frameWidth,
                                        const DisplaySampling& view) {
    tarnwick_refine::FrameMasks sampled;
    auto sample = [&](const std::vector<std::uint16_t>& from, std::vector<std::uint16_t>& to) {
        if (from.empty()) return;
        to.resize(std::size_t(view.columns.size()) * view.rows.size());
        std::size_t i = 0;
        for (int row : view.rows)
            for (int column : view.columns) to[i++] = from[std::size_t(row) * frameWidth + column];
    };
    sample(frame.garbage, sampled.garbage);
    sample(frame.holdout, sampled.holdout);
    return sampled;
}

std::shared_ptr<const tarnwick_refine::FrameMasks> ViewMasks::Get(const tarnwick_refine::RefineSettings& s, int width,
                                                                  int height, long long frame, std::string* error) {
    For wanted{s.garbage, s.holdout, width, height, tarnwick_engine::IsMaskSequence(s) ? frame : 0};
    if (!for_ || !(*for_ == wanted)) {
        for_ = wanted;
        error_.clear();
        auto masks = std::make_shared<tarnwick_refine::FrameMasks>();
        masks_ = tarnwick_engine::LoadFrameMasks(s, width, height, frame, masks.get(), &error_) ? std::move(masks)
                                                                                               : nullptr;
    }
    if (!masks_) *error = error_;
    return masks_;
}

}  // namespace tarnwick_desktop
