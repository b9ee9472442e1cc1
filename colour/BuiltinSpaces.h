// The colour spaces tarnwick knows without a config: sRGB (the sRGB standard's encoding, Rec.709
// primaries), linear (the same primaries, scene-linear) and raw (data, never converted). Debian's
// OpenColorIO has no configs of its own, so these transforms are ours; the tests hold them to
// OpenColorIO's on a config that describes the same spaces.
#pragma once

#include <string>
#include <vector>

namespace tarnwick_colour {

enum class BuiltinSpace { Srgb, Linear, Raw };

// The set's names, as listed: "sRGB", "linear", "raw".
const std::vector<std::string>& BuiltinSpaceNames();
const char* BuiltinSpaceName(BuiltinSpace s);
// A name, alias or role of the set (case aside): "sRGB", "srgb_texture", "linear",
// "scene_linear", "lin_srgb", "raw", "data", ...; false when it is none of them.
bool FindBuiltinSpace(const std::string& name, BuiltinSpace* space);

// The sRGB curve, exactly as the standard gives it, extended below 0 by its linear segment.
float SrgbToLinear(float v);
float LinearToSrgb(float v);

// One sample through the conversion from `from` to `to` (raw converts to nothing).
float ConvertBuiltin(BuiltinSpace from, BuiltinSpace to, float v);

}  // namespace tarnwick_colour
