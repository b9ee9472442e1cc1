#include "viewer/ViewRefineStage.h"

namespace tarnwick_desktop {

ViewRefineStage::ViewRefineStage(KeySettings key, const PlaybackInput& input)
    : key_(std::move(key)), perPixel_(PerPixelStages(key_.refine)), input_(input) {}

tarnwick_engine::StageNeeds ViewRefineStage::Needs() const {
    tarnwick_engine::StageNeeds needs;
    // The filter's refinement puts the input's own alpha back first, when asked to keep it.
    needs.sourceAlpha = key_.block && perPixel_.keepAlpha;
    return needs;
}

std::string ViewRefineStage::Run(tarnwick_engine::StageFrame& frame) {
    tarnwick_refine::FrameMasks inView;
    if (perPixel_.garbage || perPixel_.holdout)
        if (const auto in = input_.ViewOf(frame.frame)) {
            std::lock_guard lock(masksMutex_);
            std::string ignored;  // a mask that cannot be used: the frame unmasked (the stopped frame says why)
            if (auto m = masks_.Get(perPixel_, in->width, in->height, frame.frame, &ignored))
                inView = SampleMasks(*m, in->width, in->view);
        }
    static const std::vector<WORD> kNone;
    RefineViewPixels(key_, perPixel_, frame.image, frame.sourceAlpha ? *frame.sourceAlpha : kNone, inView);
    return {};
}

}  // namespace tarnwick_desktop
