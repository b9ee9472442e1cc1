#include "viewer/KeyBox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ParamBlock.h"
#include "tarnhost/ParamBlocks.h"
#include "tarnhost/Time.h"

namespace tarnwick_desktop {

namespace {

template <class T>
T Field(const tarnwick_engine::FilterBlock& block, std::size_t offset) {
    T v;
    std::memcpy(&v, block.data() + offset, sizeof v);  // little-endian, as the block is
    return v;
}

// The effect's parameters, by index in its block.
enum { kColor = 0, kRed = 1, kBlue = 2, kGreen = 3, kIgnore = 4, kAlpha = 5, kInvert = 6 };

std::optional<int> IntAt(IParamBlock& block, int index, TimeValue t) {
    auto v = tarnhost::ValueAt(block, index, t);
    if (!v || !std::holds_alternative<int>(*v)) return std::nullopt;
    return std::get<int>(*v);
}

// A colour channel's 16-bit key: the channel times 255, truncated, within 0..255, as the high byte.
std::int32_t KeyChannel(float channel) {
    double p = static_cast<double>(channel) * 255.0;
    if (!(p >= 0.0)) p = 0.0;
    if (p > 255.0) p = 255.0;
    return static_cast<std::int32_t>(p) << 8;
}

}  // namespace

KeyBox KeyBox::FromBlock(const tarnwick_engine::FilterBlock& block) {
    KeyBox box;
    for (int c = 0; c < 3; ++c) {
        box.key[c] = Field<std::uint16_t>(block, 4 + 2 * c);
        box.threshold[c] = Field<std::int32_t>(block, 12 + 4 * c);
        box.dialogThreshold[c] = box.threshold[c] >> 8;  // what the dialog opens with
    }
    return box;
}

std::optional<KeyBox> KeyBox::FromEffect(Effect& effect, long long frame) {
    auto* block = dynamic_cast<IParamBlock*>(effect.GetReference(0));
    if (!block || !tarnhost::IsHostParamBlock(block)) return std::nullopt;
    const TimeValue t = static_cast<TimeValue>(frame * tarnhost::kTicksPerFrame);
    auto colour = tarnhost::ValueAt(*block, kColor, t);
    if (!colour || !std::holds_alternative<Color>(*colour)) return std::nullopt;
    const Color c = std::get<Color>(*colour);
    KeyBox box;
    box.effect = true;
    box.key = {KeyChannel(c.r), KeyChannel(c.g), KeyChannel(c.b)};
    const int indexes[3] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i) {
        const int v = std::clamp(IntAt(*block, indexes[i], t).value_or(0), 0, 255);
        box.dialogThreshold[i] = v;
        box.threshold[i] = v << 8;
    }
    box.ignoreBackground = IntAt(*block, kIgnore, t).value_or(0) != 0;
    box.alphaTolerance = std::clamp(IntAt(*block, kAlpha, t).value_or(0), 0, 255);
    box.invert = IntAt(*block, kInvert, t).value_or(0) != 0;
    return box;
}

std::int32_t KeyBox::Distance(int channel, int value) const { return std::abs(value - key[channel]); }

bool KeyBox::Matches(int r, int g, int b) const {
    return Distance(0, r) < threshold[0] && Distance(1, g) < threshold[1] && Distance(2, b) < threshold[2];
}

int KeyBox::AlphaFor(int r, int g, int b, int a) const {
    const int match = invert ? 0xFFFF : 0;
    if (effect && ignoreBackground && std::abs(a - match) <= alphaTolerance) return a;
    return Matches(r, g, b) ? match : 0xFFFF - match;
}

std::optional<int> KeyBox::ThresholdTaking(std::int32_t distance) const {
    // The filter's OK stores (v << 8) | 0xFF, so v takes d when d < v * 256 + 255; the
    // effect's v << 8 takes d when d < v * 256.
    const int v = effect ? distance / 256 + 1 : (distance < 255 ? 0 : (distance - 255) / 256 + 1);
    if (v > 255) return std::nullopt;
    return v;
}

}  // namespace tarnwick_desktop
