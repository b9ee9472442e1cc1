#include "KeyParameters.h"

#include <cmath>

namespace tarnwick_frei0r {

int ByteOf(double v) {
    if (!(v > 0.0)) return 0;  // NaN too
    if (v >= 1.0) return 255;
    return static_cast<int>(std::lround(v * 255.0));
}

void SetParam(KeySettings& s, int index, const void* value) {
    if (value == nullptr || index < 0 || index >= static_cast<int>(kParams.size())) return;
    switch (kParams[static_cast<std::size_t>(index)].id) {
    case Param::KeyColour: {
        const auto* c = static_cast<const f0r_param_color_t*>(value);
        s.key = {ByteOf(c->r), ByteOf(c->g), ByteOf(c->b)};
        break;
    }
    case Param::RedThreshold: s.threshold[0] = ByteOf(*static_cast<const f0r_param_double*>(value)); break;
    case Param::GreenThreshold: s.threshold[1] = ByteOf(*static_cast<const f0r_param_double*>(value)); break;
    case Param::BlueThreshold: s.threshold[2] = ByteOf(*static_cast<const f0r_param_double*>(value)); break;
    }
}

void GetParam(const KeySettings& s, int index, void* value) {
    if (value == nullptr || index < 0 || index >= static_cast<int>(kParams.size())) return;
    switch (kParams[static_cast<std::size_t>(index)].id) {
    case Param::KeyColour:
        *static_cast<f0r_param_color_t*>(value) = {s.key[0] / 255.0f, s.key[1] / 255.0f, s.key[2] / 255.0f};
        break;
    case Param::RedThreshold: *static_cast<f0r_param_double*>(value) = s.threshold[0] / 255.0; break;
    case Param::GreenThreshold: *static_cast<f0r_param_double*>(value) = s.threshold[1] / 255.0; break;
    case Param::BlueThreshold: *static_cast<f0r_param_double*>(value) = s.threshold[2] / 255.0; break;
    }
}

}  // namespace tarnwick_frei0r
