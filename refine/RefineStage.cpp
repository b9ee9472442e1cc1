#include "refine/RefineStage.h"

#include <cstddef>
#include <cstring>

#include "refine/Despeckle.h"
#include "refine/Despill.h"
#include "refine/DifferenceMatte.h"
#include "refine/DiscMorphology.h"
#include "refine/Feather.h"
#include "refine/MatteMasks.h"
#include "refine/SoftMatte.h"

namespace tarnwick_refine {

KeyMatch FilterBlockKey(const std::uint8_t* block) {
    std::uint16_t k[3];
    std::int32_t t[3];
    for (int c = 0; c < 3; ++c) {
        std::memcpy(&k[c], block + 4 + 2 * c, sizeof k[c]);
        std::memcpy(&t[c], block + 12 + 4 * c, sizeof t[c]);
    }
    return {k[0], k[1], k[2], t[0], t[1], t[2]};
}

namespace {

void WriteMatte(BMM_Color_64* pixels, int width, int height, const KeyMatch& key, const RefineSettings& s,
                const std::vector<std::uint16_t>& matte) {
    const DespillRule rule = DespillRuleFor(key.keyR, key.keyG, key.keyB, s.despillStrength, s.despillLimit);
    for (int y = 0; y < height; ++y) {
        BMM_Color_64* row = pixels + std::size_t(y) * width;
        const std::uint16_t* a = matte.data() + std::size_t(y) * width;
        if (s.despill) DespillRow(row, a, width, rule);
        for (int x = 0; x < width; ++x) row[x].a = a[x];
    }
}

}  // namespace

std::vector<std::uint16_t> KeyMatte(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                    const RefineSettings& s) {
    if (s.distance == KeyDistance::Difference)
        return DifferenceMatte(pixels, width, height, key, s.lightLo, s.lightHi);
    std::vector<std::uint16_t> matte(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        LightMatteRow(pixels + std::size_t(y) * width, width, key, s.softness, s.lightLo, s.lightHi,
                      matte.data() + std::size_t(y) * width);
    return matte;
}

void CleanMatte(std::vector<std::uint16_t>& matte, int width, int height, const RefineSettings& s,
                const FrameMasks& masks) {
    if (s.despeckle > 1) Despeckle(matte.data(), width, height, s.despeckle);
    if (s.shrink > 0) Shrink(matte.data(), width, height, s.shrink);
    if (s.grow > 0) Grow(matte.data(), width, height, s.grow);
    if (s.feather > 0) Feather(matte.data(), width, height, s.feather);
    if (masks.garbage.size() == matte.size()) ApplyGarbage(matte.data(), masks.garbage.data(), matte.size());
    if (masks.holdout.size() == matte.size()) ApplyHoldout(matte.data(), masks.holdout.data(), matte.size());
}

void RefineKeyedFrame(BMM_Color_64* pixels, int width, int height, const KeyMatch& key, const RefineSettings& s,
                      const FrameMasks& masks) {
    std::vector<std::uint16_t> matte = KeyMatte(pixels, width, height, key, s);
    if (s.keepAlpha)
        for (std::size_t i = 0; i < matte.size(); ++i)
            matte[i] = static_cast<std::uint16_t>((std::uint32_t(matte[i]) * pixels[i].a + 32767) / 65535);
    CleanMatte(matte, width, height, s, masks);
    WriteMatte(pixels, width, height, key, s, matte);
}

void RefineMattedFrame(BMM_Color_64* pixels, int width, int height, const KeyMatch& key, const RefineSettings& s,
                       const FrameMasks& masks) {
    std::vector<std::uint16_t> matte(std::size_t(width) * height);
    for (std::size_t i = 0; i < matte.size(); ++i) matte[i] = pixels[i].a;
    CleanMatte(matte, width, height, s, masks);
    WriteMatte(pixels, width, height, key, s, matte);
}

void LayOverStraight(BMM_Color_64* px, const BMM_Color_64* fg, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t af = fg[i].a, ab = px[i].a;
        const std::uint64_t wf = af * 65535, wb = ab * (65535 - af);  // on 65535^2
        const std::uint64_t total = wf + wb;
        if (total == 0) continue;  // both transparent: BG as it is
        auto mix = [&](WORD f, WORD b) { return WORD((f * wf + b * wb + total / 2) / total); };
        px[i] = {mix(fg[i].r, px[i].r), mix(fg[i].g, px[i].g), mix(fg[i].b, px[i].b),
                 WORD((total + 32767) / 65535)};
    }
}

std::uint64_t RefinedComposite(BMM_Color_64* bg, const BMM_Color_64* fg, int width, int height, const KeyMatch& key,
                               const RefineSettings& s, const FrameMasks& masks) {
    const std::size_t n = std::size_t(width) * height;
    std::vector<BMM_Color_64> keyed(fg, fg + n);
    RefineSettings own = s;
    own.keepAlpha = true;
    RefineKeyedFrame(keyed.data(), width, height, key, own, masks);
    std::uint64_t transparent = 0;
    for (const BMM_Color_64& p : keyed) transparent += p.a == 0;
    LayOverStraight(bg, keyed.data(), n);
    return transparent;
}

}  // namespace tarnwick_refine
