// What the matte refinement stage does after the plug-in's pass, as plain values: every front
// end (the command line, the viewer, Python) fills one of these, and one with every stage off
// leaves the pass's output exactly as it was.
#pragma once

#include <optional>
#include <string>

namespace tarnwick_refine {

enum class DespillLimit { Average, Max };

// How a pixel's distance from the key makes its alpha: `Box`, the pass's box of thresholds with
// soft edges beyond it; `Difference`, the colour-difference key against the backing estimated
// under the subject (refine/DifferenceMatte.h), for translucent subjects on uneven light.
enum class KeyDistance { Box, Difference };

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;  // image pixels from the top left
    bool operator==(const PixelRect&) const = default;
};

// A garbage or holdout matte: a rectangle, or a mask file (one image, or a frame pattern).
struct MaskSource {
    std::optional<PixelRect> rect;
    std::string file;
    bool operator==(const MaskSource&) const = default;
};

struct RefineSettings {
    // Soft edges: alpha rises from 0 to opaque over softness x 256 of 16-bit excess beyond the
    // key's box (0..255, the thresholds' units); 0 is the pass's hard edge.
    int softness = 0;
    // The key follows the light: a pixel matches when it is within the thresholds of s x key for
    // some brightness factor s in [lightLo, lightHi]; 1,1 is the pass's rule.
    double lightLo = 1.0, lightHi = 1.0;
    // With `Difference`, the thresholds and light range say what is surely backing and softness
    // is not used (the alpha of the rest comes from the colour difference).
    KeyDistance distance = KeyDistance::Box;
    bool despill = false;
    double despillStrength = 1.0;  // 0..1
    DespillLimit despillLimit = DespillLimit::Average;
    // Cleanup, in this order: despeckle (regions below this many pixels), shrink, grow, feather.
    int despeckle = 0;
    int shrink = 0, grow = 0, feather = 0;
    std::optional<MaskSource> garbage, holdout;
    // Multiply the input's own alpha into the matte.
    bool keepAlpha = false;

    bool operator==(const RefineSettings&) const = default;

    // The key's own rule changed (soft edges, light range or distance): the matte is made from
    // colours.
    bool ChangesKey() const {
        return softness != 0 || lightLo != 1.0 || lightHi != 1.0 || distance != KeyDistance::Box;
    }
    // Anything at all asked for; false means the pass's output is left untouched.
    bool Any() const { return *this != RefineSettings{}; }
};

// What --refine turns on: soft edges, the key that follows the light, despill and despeckle,
// with values chosen on the benchmark set in bench/mattes/.
RefineSettings RefineDefaults();

// Why the settings cannot be used ("despill strength 1.5 is outside 0..1"), each message naming
// the setting by the command line's option; empty when they can.
std::string CheckRefineSettings(const RefineSettings& s);

}  // namespace tarnwick_refine
