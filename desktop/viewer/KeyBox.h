// The key's box as the plug-in tests a pixel against it, on the 16-bit channel scale: a pixel
// matches when, on each of red, green and blue, |pixel - key| is strictly below that channel's
// threshold. The filter takes its key and thresholds from its settings block as stored; the
// effect derives them at a frame from its parameters (the colour's bytes shifted up, thresholds
// clamped to 0..255 and shifted up). The box also answers the smallest threshold on the
// dialog's 0..255 scale that takes a colour in, which is how the viewer widens a key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "plugin_host/FilterBlock.h"
#include "SpecialFX.h"

namespace tarnwick_desktop {

struct KeyBox {
    std::array<std::int32_t, 3> key{};        // 16-bit
    std::array<std::int32_t, 3> threshold{};  // 16-bit, compared signed
    std::array<int, 3> dialogThreshold{};     // the 0..255 values the dialog shows
    bool effect = false;  // thresholds are v << 8 (the effect) rather than (v << 8) | 0xFF (the filter's OK)
    // The effect's ignore-background test, and the alpha a match gives.
    bool ignoreBackground = false;
    int alphaTolerance = 0;
    bool invert = false;

    static KeyBox FromBlock(const tarnwick_engine::FilterBlock& block);
    // Empty when the effect holds no parameter block the runtime knows.
    static std::optional<KeyBox> FromEffect(Effect& effect, long long frame);

    // |channel - key| on the 16-bit scale.
    std::int32_t Distance(int channel, int value) const;
    bool Matches(int r, int g, int b) const;
    // The alpha the pass gives a pixel (its alpha matters only to the effect's ignore test).
    int AlphaFor(int r, int g, int b, int a) const;
    // The smallest dialog threshold (0..255) that takes a distance in on a channel; empty when
    // even 255 cannot.
    std::optional<int> ThresholdTaking(std::int32_t distance) const;
};

}  // namespace tarnwick_desktop
