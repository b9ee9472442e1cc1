// An OpenColorIO config the colour tests write: the built-in set's spaces under other names (so
// the conventions are found through the config's roles), with OpenColorIO's own sRGB curve.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwick_colour_test {

inline constexpr const char* kTestConfig = R"(ocio_profile_version: 2

search_path: ""
strictparsing: true
luma: [0.2126, 0.7152, 0.0722]

roles:
  default: raw
  data: raw
  scene_linear: Linear Rec.709
  color_picking: sRGB Encoded Rec.709

file_rules:
  - !<Rule> {name: Default, colorspace: default}

displays:
  sRGB Monitor:
    - !<View> {name: Standard, colorspace: sRGB Encoded Rec.709}
    - !<View> {name: Raw, colorspace: raw}
  Flat:
    - !<View> {name: Raw, colorspace: raw}

active_displays: []
active_views: []

colorspaces:
  - !<ColorSpace>
    name: Linear Rec.709
    aliases: [lin_rec709_test]
    isdata: false

  - !<ColorSpace>
    name: sRGB Encoded Rec.709
    aliases: [srgb_test]
    isdata: false
    to_scene_reference: !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055}

  - !<ColorSpace>
    name: raw
    isdata: true
)";

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The sRGB standard's curve, in double, as the oracle.
inline double SrgbDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
inline double SrgbEncode(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055; }

}  // namespace tarnwick_colour_test
