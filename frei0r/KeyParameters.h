// The parameters both frei0r modules show, as data in the order hosts list them (frei0r hosts
// address them by index: ffmpeg's '|'-separated list, MLT's "0", "1", ...), and how their 0..1
// values become the tool's settings.
//
// A colour's channel v becomes the key byte round(v x 255) and a threshold v the threshold
// round(v x 255), each held within 0..255. Rounded, not truncated as the tool's `0..1f` notation
// is: hosts hand over colours picked as bytes as byte / 255 in single precision, which
// truncation would bring one step down.
//
// The matte's refinement follows at the end of the table, so the indices of the ones before stay
// what saved projects hold. "Refine" off (its default) leaves every frame exactly as the pass
// makes it; on, the refinement parameters apply, and their defaults are `tarnwick key --refine`'s,
// so turning on "Refine" alone is `--refine`, and each other parameter overrides its part as the
// option of that name does. Their mappings (docs/frei0r.md):
//   Softness          round(v x 255)                     --softness, 0..255
//   Light low / high  round(v x 200) / 100, 0..2         --screen-light LO,HI
//   Despill           v >= 0.5                           --despill
//   Despill strength  round(v x 100) / 100, 0..1         --despill-strength
//   Despill max       v >= 0.5: max, otherwise average   --despill-limit
//   Despeckle         round(v x 1000) pixels             --despeckle, 0..1000
//   Shrink, Grow, Feather  round(v x 100) pixels        --shrink, --grow, --feather, 0..100
//
// Then the mattes that hold or clear parts of the frame and the input's own alpha, which apply
// whether "Refine" is on or off (off, they are `tarnwick key --garbage ...` alone, the pass's hard
// matte kept elsewhere):
//   Keep alpha        v >= 0.5                           --keep-alpha (the key; the composite
//                                                        always keeps its foreground's alpha)
//   Garbage left, top, width, height; Holdout left, top, width, height: a rectangle in 0..1 of
//   the frame's width and height, from its top left: X = round(left x W), Y = round(top x H),
//   its right edge round(min(left + width, 1) x W), its bottom round(min(top + height, 1) x H)
//   --garbage X,Y,W,H / --holdout X,Y,W,H; a width or height that rounds to no pixel: no matte
//   (the default, 0).
//
// Last, added after them so their indices stay, the refinement's distance (with "Refine" on):
//   Difference key    v >= 0.5: difference, otherwise box    --distance (default on: difference,
//                                                        as --refine)
#pragma once

#include <array>
#include <optional>
#include <string>

#include "Frei0rApi.h"
#include "refine/RefineSettings.h"

namespace tarnwick_frei0r {

enum class Param {
    KeyColour,
    RedThreshold,
    GreenThreshold,
    BlueThreshold,
    Refine,
    Softness,
    LightLow,
    LightHigh,
    Despill,
    DespillStrength,
    DespillMax,
    Despeckle,
    Shrink,
    Grow,
    Feather,
    KeepAlpha,
    GarbageLeft,
    GarbageTop,
    GarbageWidth,
    GarbageHeight,
    HoldoutLeft,
    HoldoutTop,
    HoldoutWidth,
    HoldoutHeight,
    DifferenceKey,
};

struct ParamInfo {
    Param id;
    const char* name;
    int type;  // F0R_PARAM_*
    const char* explanation;
};

inline constexpr std::array<ParamInfo, 25> kParams{{
    {Param::KeyColour, "Key colour", F0R_PARAM_COLOR,
     "The colour keyed out; each channel x 255, rounded, is the key's byte (0..255)"},
    {Param::RedThreshold, "Red threshold", F0R_PARAM_DOUBLE,
     "How far red may be from the key's red and still match: value x 255, rounded (0..255)"},
    {Param::GreenThreshold, "Green threshold", F0R_PARAM_DOUBLE,
     "How far green may be from the key's green and still match: value x 255, rounded (0..255)"},
    {Param::BlueThreshold, "Blue threshold", F0R_PARAM_DOUBLE,
     "How far blue may be from the key's blue and still match: value x 255, rounded (0..255)"},
    {Param::Refine, "Refine", F0R_PARAM_BOOL,
     "Refine the matte (the colour-difference key, a key that follows the light, despill, despeckle) with the "
     "parameters below; off, the pass's hard matte as it is"},
    {Param::Softness, "Softness", F0R_PARAM_DOUBLE,
     "Soft edges with Difference key off: alpha rises over this much distance beyond the thresholds: value x 255, "
     "rounded (0..255; Refine's default 12)"},
    {Param::LightLow, "Light low", F0R_PARAM_DOUBLE,
     "The darkest the backing may be, as a factor of the key colour: value x 2, to hundredths (0..2; "
     "Refine's default 0.3)"},
    {Param::LightHigh, "Light high", F0R_PARAM_DOUBLE,
     "The brightest the backing may be, as a factor of the key colour: value x 2, to hundredths (0..2; "
     "Refine's default 2)"},
    {Param::Despill, "Despill", F0R_PARAM_BOOL,
     "Take the backing's colour spilled on kept and partial pixels out (Refine's default on)"},
    {Param::DespillStrength, "Despill strength", F0R_PARAM_DOUBLE,
     "How much of the spill is taken out: value, to hundredths (0..1; default 1)"},
    {Param::DespillMax, "Despill max", F0R_PARAM_BOOL,
     "Limit the screen's channel by the larger of the other two (on, Refine's default) or by their average (off)"},
    {Param::Despeckle, "Despeckle", F0R_PARAM_DOUBLE,
     "Remove opaque islands and fill holes smaller than this many pixels: value x 1000, rounded (0..1000; "
     "Refine's default 2)"},
    {Param::Shrink, "Shrink", F0R_PARAM_DOUBLE,
     "Shrink the matte by a disc of this radius in pixels: value x 100, rounded (0..100; default 0)"},
    {Param::Grow, "Grow", F0R_PARAM_DOUBLE,
     "Grow the matte by a disc of this radius in pixels: value x 100, rounded (0..100; default 0)"},
    {Param::Feather, "Feather", F0R_PARAM_DOUBLE,
     "Blur the matte's edge over this radius in pixels: value x 100, rounded (0..100; default 0)"},
    {Param::KeepAlpha, "Keep alpha", F0R_PARAM_BOOL,
     "Multiply the input's own alpha into the matte (the key; Refine on or off)"},
    {Param::GarbageLeft, "Garbage left", F0R_PARAM_DOUBLE,
     "Garbage matte (transparent outside it): its left edge, in 0..1 of the frame's width"},
    {Param::GarbageTop, "Garbage top", F0R_PARAM_DOUBLE,
     "Garbage matte: its top edge, in 0..1 of the frame's height"},
    {Param::GarbageWidth, "Garbage width", F0R_PARAM_DOUBLE,
     "Garbage matte: its width, in 0..1 of the frame's width (0, the default: no garbage matte)"},
    {Param::GarbageHeight, "Garbage height", F0R_PARAM_DOUBLE,
     "Garbage matte: its height, in 0..1 of the frame's height (0, the default: no garbage matte)"},
    {Param::HoldoutLeft, "Holdout left", F0R_PARAM_DOUBLE,
     "Holdout matte (opaque inside it): its left edge, in 0..1 of the frame's width"},
    {Param::HoldoutTop, "Holdout top", F0R_PARAM_DOUBLE,
     "Holdout matte: its top edge, in 0..1 of the frame's height"},
    {Param::HoldoutWidth, "Holdout width", F0R_PARAM_DOUBLE,
     "Holdout matte: its width, in 0..1 of the frame's width (0, the default: no holdout matte)"},
    {Param::HoldoutHeight, "Holdout height", F0R_PARAM_DOUBLE,
     "Holdout matte: its height, in 0..1 of the frame's height (0, the default: no holdout matte)"},
    {Param::DifferenceKey, "Difference key", F0R_PARAM_BOOL,
     "With Refine on: the thresholds and light range say what is surely backing and the rest is keyed by colour "
     "difference against the backing estimated under the subject (on, Refine's default); off, the thresholds' "
     "box with Softness beyond it"},
}};

// The settings on the tool's 0..255 scale. The defaults are the filter's own, as `tarnwick key`
// without key options: key red 255,0,0, thresholds 2.
struct KeySettings {
    std::array<int, 3> key{255, 0, 0};
    std::array<int, 3> threshold{2, 2, 2};
    // "Refine" and the refinement's settings, `--refine`'s defaults until a parameter changes them.
    bool refine = false;
    tarnwick_refine::RefineSettings stages = tarnwick_refine::RefineDefaults();
    // Whatever "Refine" says: the input's alpha kept, and the mattes' rectangles as the host
    // gave them (left, top, width, height in 0..1 of the frame).
    bool keepAlpha = false;
    std::array<double, 4> garbage{}, holdout{};
    bool operator==(const KeySettings&) const = default;
};

// A host's 0..1 value as a byte: round(v x 255) within 0..255; NaN is 0.
int ByteOf(double v);

// The refinement settings of a width x height frame: "Refine"'s stages when it is on, the mattes
// and keeping the alpha either way; none when nothing is asked for.
std::optional<tarnwick_refine::RefineSettings> RefinementOf(const KeySettings& settings, int width, int height);

// A matte's rectangle (left, top, width, height in 0..1) in a width x height frame's pixels;
// none when it covers no pixel.
std::optional<tarnwick_refine::PixelRect> FrameRect(const std::array<double, 4>& rect, int width, int height);

// Why the refinement settings cannot be used, naming the parameters ("Light low 1.2 is above
// Light high 0.8"); empty when they can.
std::string CheckRefinement(const KeySettings& settings);

// frei0r's get and set on one parameter; an index outside the table is ignored.
void SetParam(KeySettings& settings, int index, const void* value);
void GetParam(const KeySettings& settings, int index, void* value);

}  // namespace tarnwick_frei0r
