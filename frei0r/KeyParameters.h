// The parameters both frei0r modules show, as data in the order hosts list them (frei0r hosts
// address them by index: ffmpeg's '|'-separated list, MLT's "0", "1", ...), and how their 0..1
// values become the tool's settings.
//
// A colour's channel v becomes the key byte round(v x 255) and a threshold v the threshold
// round(v x 255), each held within 0..255. Rounded, not truncated as the tool's `0..1f` notation
// is: hosts hand over colours picked as bytes as byte / 255 in single precision, which
// truncation would bring one step down.
//
// Later stages (the matte's refinement) add their settings at the end of the table, so the
// indices of the ones before stay what saved projects hold.
#pragma once

#include <array>
#include <optional>

#include "Frei0rApi.h"

namespace tarnwick_frei0r {

enum class Param { KeyColour, RedThreshold, GreenThreshold, BlueThreshold };

struct ParamInfo {
    Param id;
    const char* name;
    int type;  // F0R_PARAM_*
    const char* explanation;
};

inline constexpr std::array<ParamInfo, 4> kParams{{
    {Param::KeyColour, "Key colour", F0R_PARAM_COLOR,
     "The colour keyed out; each channel x 255, rounded, is the key's byte (0..255)"},
    {Param::RedThreshold, "Red threshold", F0R_PARAM_DOUBLE,
     "How far red may be from the key's red and still match: value x 255, rounded (0..255)"},
    {Param::GreenThreshold, "Green threshold", F0R_PARAM_DOUBLE,
     "How far green may be from the key's green and still match: value x 255, rounded (0..255)"},
    {Param::BlueThreshold, "Blue threshold", F0R_PARAM_DOUBLE,
     "How far blue may be from the key's blue and still match: value x 255, rounded (0..255)"},
}};

// The settings on the tool's 0..255 scale. The defaults are the filter's own, as `tarnwick key`
// without key options: key red 255,0,0, thresholds 2.
struct KeySettings {
    std::array<int, 3> key{255, 0, 0};
    std::array<int, 3> threshold{2, 2, 2};
    bool operator==(const KeySettings&) const = default;
};

// A host's 0..1 value as a byte: round(v x 255) within 0..255; NaN is 0.
int ByteOf(double v);

// frei0r's get and set on one parameter; an index outside the table is ignored.
void SetParam(KeySettings& settings, int index, const void* value);
void GetParam(const KeySettings& settings, int index, void* value);

}  // namespace tarnwick_frei0r
