#include "refine/RefineStage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>

#include "refine/Despeckle.h"
#include "refine/Despill.h"
#include "refine/DifferenceMatte.h"
#include "refine/DiscMorphology.h"
#include "refine/Feather.h"
#include "refine/HueAllowance.h"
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

void WriteRefinedMatte(BMM_Color_64* pixels, int width, int height, const KeyMatch& key, const RefineSettings& s,
                       const std::uint16_t* matte) {
    if (width <= 0 || height <= 0) return;
    if (!s.despill) {
        for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) pixels[i].a = matte[i];
        return;
    }
    const DespillRule rule = DespillRuleFor(key.keyR, key.keyG, key.keyB, s.despillStrength, s.despillLimit);
    // The allowance a row at a time, ahead of the despill going down the frame, and only from
    // the first row that needs it: most frames have no opaque pixel with an excess and keep
    // nothing. Each row is looked at for one kHueAllowanceRowsAhead rows ahead of its despill
    // (still in cache when it is despilled), so the frame is read once.
    std::optional<HueAllowanceRows> allowance;
    int lookedAt = 0;  // rows looked at for an opaque pixel with an excess
    for (int y = 0; y < height; ++y) {
        for (; !allowance && lookedAt <= std::min(height - 1, y + kHueAllowanceRowsAhead); ++lookedAt) {
            const std::size_t r = std::size_t(lookedAt) * width;
            if (AnyOpaqueExcess(pixels + r, matte + r, width, 1, rule)) allowance.emplace(pixels, matte, width, height, rule);
        }
        const std::size_t r = std::size_t(y) * width;
        DespillRowSettingAlpha(pixels + r, matte + r, width, rule, allowance ? allowance->Row(y) : nullptr);
    }
}

namespace {

// The frame's matte, left uninitialised: every stage writes it whole before it is read, and
// clearing 2 bytes a pixel first was a pass over the frame of its own.
std::unique_ptr<std::uint16_t[]> NewMatte(std::size_t n) { return std::make_unique_for_overwrite<std::uint16_t[]>(n); }

}  // namespace

void KeyMatteInto(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key, const RefineSettings& s,
                  std::uint16_t* matte) {
    if (s.distance == KeyDistance::Difference)
        return DifferenceMatteInto(pixels, width, height, key, s.lightLo, s.lightHi, matte);
    const LightMatte rule(key, s.softness, s.lightLo, s.lightHi);
    for (int y = 0; y < height; ++y)
        rule.Row(pixels + std::size_t(y) * width, width, matte + std::size_t(y) * width);
}

std::vector<std::uint16_t> KeyMatte(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                    const RefineSettings& s) {
    std::vector<std::uint16_t> matte(std::size_t(width) * height);
    KeyMatteInto(pixels, width, height, key, s, matte.data());
    return matte;
}

void CleanMatte(std::uint16_t* matte, int width, int height, const RefineSettings& s, const FrameMasks& masks) {
    const std::size_t n = std::size_t(width) * height;
    if (s.despeckle > 1) Despeckle(matte, width, height, s.despeckle);
    if (s.shrink > 0) Shrink(matte, width, height, s.shrink);
    if (s.grow > 0) Grow(matte, width, height, s.grow);
    if (s.feather > 0) Feather(matte, width, height, s.feather);
    if (masks.garbage.size() == n) ApplyGarbage(matte, masks.garbage.data(), n);
    if (masks.holdout.size() == n) ApplyHoldout(matte, masks.holdout.data(), n);
}

void RefineKeyedFrame(BMM_Color_64* pixels, int width, int height, const KeyMatch& key, const RefineSettings& s,
                      const FrameMasks& masks) {
    const std::size_t n = std::size_t(width) * height;
    const std::unique_ptr<std::uint16_t[]> owned = NewMatte(n);
    std::uint16_t* matte = owned.get();
    KeyMatteInto(pixels, width, height, key, s, matte);
    if (s.keepAlpha)
        for (std::size_t i = 0; i < n; ++i)
            matte[i] = static_cast<std::uint16_t>((std::uint32_t(matte[i]) * pixels[i].a + 32767) / 65535);
    CleanMatte(matte, width, height, s, masks);
    WriteRefinedMatte(pixels, width, height, key, s, matte);
}

void RefineMattedFrame(BMM_Color_64* pixels, int width, int height, const KeyMatch& key, const RefineSettings& s,
                       const FrameMasks& masks) {
    const std::size_t n = std::size_t(width) * height;
    const std::unique_ptr<std::uint16_t[]> owned = NewMatte(n);
    std::uint16_t* matte = owned.get();
    for (std::size_t i = 0; i < n; ++i) matte[i] = pixels[i].a;
    CleanMatte(matte, width, height, s, masks);
    WriteRefinedMatte(pixels, width, height, key, s, matte);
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
