#include "BuiltinSpaces.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tarnwick_colour {
namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

struct Alias {
    const char* name;
    BuiltinSpace space;
};

// The names files and other tools use for these spaces (OpenImageIO's oiio:ColorSpace values,
// the usual config roles), lower case.
constexpr Alias kAliases[] = {
    {"srgb", BuiltinSpace::Srgb},          {"srgb_texture", BuiltinSpace::Srgb},
    {"srgb - texture", BuiltinSpace::Srgb}, {"srgb_tx", BuiltinSpace::Srgb},
    {"srgb_rec709", BuiltinSpace::Srgb},   {"linear", BuiltinSpace::Linear},
    {"scene_linear", BuiltinSpace::Linear}, {"lin_srgb", BuiltinSpace::Linear},
    {"lin_rec709", BuiltinSpace::Linear},  {"linear rec.709 (srgb)", BuiltinSpace::Linear},
    {"raw", BuiltinSpace::Raw},            {"data", BuiltinSpace::Raw},
};

}  // namespace

const std::vector<std::string>& BuiltinSpaceNames() {
    static const std::vector<std::string> names{"sRGB", "linear", "raw"};
    return names;
}

const char* BuiltinSpaceName(BuiltinSpace s) {
    switch (s) {
        case BuiltinSpace::Srgb: return "sRGB";
        case BuiltinSpace::Linear: return "linear";
        case BuiltinSpace::Raw: return "raw";
    }
    return "raw";
}

bool FindBuiltinSpace(const std::string& name, BuiltinSpace* space) {
    const std::string lower = Lower(name);
    for (const Alias& a : kAliases)
        if (lower == a.name) {
            *space = a.space;
            return true;
        }
    return false;
}

float SrgbToLinear(float v) {
    if (v <= 0.04045f) return v / 12.92f;
    return static_cast<float>(std::pow((double(v) + 0.055) / 1.055, 2.4));
}

float LinearToSrgb(float v) {
    if (v <= 0.0031308f) return v * 12.92f;
    return static_cast<float>(1.055 * std::pow(double(v), 1.0 / 2.4) - 0.055);
}

float ConvertBuiltin(BuiltinSpace from, BuiltinSpace to, float v) {
    if (from == to || from == BuiltinSpace::Raw || to == BuiltinSpace::Raw) return v;
    return from == BuiltinSpace::Srgb ? SrgbToLinear(v) : LinearToSrgb(v);
}

}  // namespace tarnwick_colour
