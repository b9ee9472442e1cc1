#include "refinement/EffectMatteRefinement.h"

namespace tarnwick_engine {

void RefineEffectMatte(BMM_Color_64* pixels, int width, int height, WORD matchAlpha,
                       const tarnwick_refine::RefineSettings& s, const tarnwick_refine::FrameMasks& masks) {
    std::uint64_t sum[3] = {0, 0, 0};
    const std::size_t n = std::size_t(width) * height;
    for (std::size_t i = 0; i < n; ++i)
        if (pixels[i].a == matchAlpha) sum[0] += pixels[i].r, sum[1] += pixels[i].g, sum[2] += pixels[i].b;
    // Only the key's largest channel matters to despill.
    const KeyMatch key{std::int32_t(sum[0] > sum[1] && sum[0] > sum[2]), std::int32_t(sum[1] >= sum[0] && sum[1] >= sum[2]),
                       std::int32_t(sum[2] > sum[1] && sum[2] >= sum[0]), 0, 0, 0};
    tarnwick_refine::RefineMattedFrame(pixels, width, height, key, s, masks);
}

}  // namespace tarnwick_engine
