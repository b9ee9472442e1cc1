#include "KeyParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnwick_frei0r {
namespace {

// round(v x scale) within 0..scale; NaN is 0.
int Steps(double v, int scale) {
    if (!(v > 0.0)) return 0;  // NaN too
    if (v >= 1.0) return scale;
    return static_cast<int>(std::lround(v * scale));
}

bool BoolOf(double v) { return v >= 0.5; }

// A rectangle's edge or side as given, NaN as 0 (so equal settings compare equal).
double Fraction(double v) { return std::isnan(v) ? 0.0 : v; }

std::string Hundredths(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

}  // namespace

int ByteOf(double v) { return Steps(v, 255); }

std::optional<tarnwick_refine::PixelRect> FrameRect(const std::array<double, 4>& r, int width, int height) {
    // Edges on 0..1 of the side (NaN 0), rounded to the pixel grid.
    auto edge = [](double v, int side) {
        if (!(v > 0.0)) return 0;
        return static_cast<int>(std::lround(std::min(v, 1.0) * side));
    };
    const int x = edge(r[0], width), y = edge(r[1], height);
    const int right = edge(r[0] + r[2], width), bottom = edge(r[1] + r[3], height);
    if (!(r[2] > 0.0) || !(r[3] > 0.0) || right <= x || bottom <= y) return std::nullopt;
    return tarnwick_refine::PixelRect{x, y, right - x, bottom - y};
}

std::optional<tarnwick_refine::RefineSettings> RefinementOf(const KeySettings& s, int width, int height) {
    tarnwick_refine::RefineSettings r = s.refine ? s.stages : tarnwick_refine::RefineSettings{};
    r.keepAlpha = s.keepAlpha;
    r.garbage.reset();
    r.holdout.reset();
    if (auto g = FrameRect(s.garbage, width, height)) r.garbage = tarnwick_refine::MaskSource{*g, {}};
    if (auto h = FrameRect(s.holdout, width, height)) r.holdout = tarnwick_refine::MaskSource{*h, {}};
    if (!r.Any()) return std::nullopt;
    return r;
}

std::string CheckRefinement(const KeySettings& s) {
    if (s.refine && s.stages.lightLo > s.stages.lightHi)
        return "Light low " + Hundredths(s.stages.lightLo) + " is above Light high " + Hundredths(s.stages.lightHi) +
               "; set Light low at most Light high";
    return {};
}

void SetParam(KeySettings& s, int index, const void* value) {
    if (value == nullptr || index < 0 || index >= static_cast<int>(kParams.size())) return;
    const Param id = kParams[static_cast<std::size_t>(index)].id;
    if (id == Param::KeyColour) {
        const auto* c = static_cast<const f0r_param_color_t*>(value);
        s.key = {ByteOf(c->r), ByteOf(c->g), ByteOf(c->b)};
        return;
    }
    // Every other parameter is a double (frei0r's bools are doubles too).
    const double v = *static_cast<const f0r_param_double*>(value);
    auto& r = s.stages;
    switch (id) {
    case Param::KeyColour: break;
    case Param::RedThreshold: s.threshold[0] = ByteOf(v); break;
    case Param::GreenThreshold: s.threshold[1] = ByteOf(v); break;
    case Param::BlueThreshold: s.threshold[2] = ByteOf(v); break;
    case Param::Refine: s.refine = BoolOf(v); break;
    case Param::Softness: r.softness = ByteOf(v); break;
    case Param::LightLow: r.lightLo = Steps(v, 200) / 100.0; break;
    case Param::LightHigh: r.lightHi = Steps(v, 200) / 100.0; break;
    case Param::Despill: r.despill = BoolOf(v); break;
    case Param::DespillStrength: r.despillStrength = Steps(v, 100) / 100.0; break;
    case Param::DespillMax:
        r.despillLimit = BoolOf(v) ? tarnwick_refine::DespillLimit::Max : tarnwick_refine::DespillLimit::Average;
        break;
    case Param::Despeckle: r.despeckle = Steps(v, 1000); break;
    case Param::Shrink: r.shrink = Steps(v, 100); break;
    case Param::Grow: r.grow = Steps(v, 100); break;
    case Param::Feather: r.feather = Steps(v, 100); break;
    case Param::KeepAlpha: s.keepAlpha = BoolOf(v); break;
    case Param::GarbageLeft: s.garbage[0] = Fraction(v); break;
    case Param::GarbageTop: s.garbage[1] = Fraction(v); break;
    case Param::GarbageWidth: s.garbage[2] = Fraction(v); break;
    case Param::GarbageHeight: s.garbage[3] = Fraction(v); break;
    case Param::HoldoutLeft: s.holdout[0] = Fraction(v); break;
    case Param::HoldoutTop: s.holdout[1] = Fraction(v); break;
    case Param::HoldoutWidth: s.holdout[2] = Fraction(v); break;
    case Param::HoldoutHeight: s.holdout[3] = Fraction(v); break;
    case Param::DifferenceKey:
        r.distance = BoolOf(v) ? tarnwick_refine::KeyDistance::Difference : tarnwick_refine::KeyDistance::Box;
        break;
    }
}

void GetParam(const KeySettings& s, int index, void* value) {
    if (value == nullptr || index < 0 || index >= static_cast<int>(kParams.size())) return;
    const Param id = kParams[static_cast<std::size_t>(index)].id;
    if (id == Param::KeyColour) {
        *static_cast<f0r_param_color_t*>(value) = {s.key[0] / 255.0f, s.key[1] / 255.0f, s.key[2] / 255.0f};
        return;
    }
    const auto& r = s.stages;
    double v = 0.0;
    switch (id) {
    case Param::KeyColour: break;
    case Param::RedThreshold: v = s.threshold[0] / 255.0; break;
    case Param::GreenThreshold: v = s.threshold[1] / 255.0; break;
    case Param::BlueThreshold: v = s.threshold[2] / 255.0; break;
    case Param::Refine: v = s.refine ? 1.0 : 0.0; break;
    case Param::Softness: v = r.softness / 255.0; break;
    case Param::LightLow: v = r.lightLo / 2.0; break;
    case Param::LightHigh: v = r.lightHi / 2.0; break;
    case Param::Despill: v = r.despill ? 1.0 : 0.0; break;
    case Param::DespillStrength: v = r.despillStrength; break;
    case Param::DespillMax: v = r.despillLimit == tarnwick_refine::DespillLimit::Max ? 1.0 : 0.0; break;
    case Param::Despeckle: v = r.despeckle / 1000.0; break;
    case Param::Shrink: v = r.shrink / 100.0; break;
    case Param::Grow: v = r.grow / 100.0; break;
    case Param::Feather: v = r.feather / 100.0; break;
    case Param::KeepAlpha: v = s.keepAlpha ? 1.0 : 0.0; break;
    case Param::GarbageLeft: v = s.garbage[0]; break;
    case Param::GarbageTop: v = s.garbage[1]; break;
    case Param::GarbageWidth: v = s.garbage[2]; break;
    case Param::GarbageHeight: v = s.garbage[3]; break;
    case Param::HoldoutLeft: v = s.holdout[0]; break;
    case Param::HoldoutTop: v = s.holdout[1]; break;
    case Param::HoldoutWidth: v = s.holdout[2]; break;
    case Param::HoldoutHeight: v = s.holdout[3]; break;
    case Param::DifferenceKey: v = r.distance == tarnwick_refine::KeyDistance::Difference ? 1.0 : 0.0; break;
    }
    *static_cast<f0r_param_double*>(value) = v;
}

}  // namespace tarnwick_frei0r
