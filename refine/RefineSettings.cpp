#include "refine/RefineSettings.h"

#include <cmath>

namespace tarnwick_refine {
namespace {

std::string Number(double v) {
    std::string s = std::to_string(v);
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

RefineSettings RefineDefaults() {
    RefineSettings s;
    // Chosen on the benchmark set (docs/matte-quality.md): the most items keyed better than the
    // best of chromakey + despill, then the smallest total SAD. The colour difference keys the
    // translucent items (veil, motion blur) far better than the box's soft edge; the light range
    // is wide, since with it the thresholds only say what is surely backing. Softness is kept
    // for `--refine --distance box`. The two despill limits score the same there; the larger one
    // leaves teal over a blue screen alone.
    s.softness = 12;
    s.lightLo = 0.3;
    s.lightHi = 2.0;
    s.distance = KeyDistance::Difference;
    s.despill = true;
    s.despillStrength = 1.0;
    s.despillLimit = DespillLimit::Max;
    s.despeckle = 2;
    return s;
}

std::string CheckRefineSettings(const RefineSettings& s) {
    if (s.softness < 0 || s.softness > 255) return "--softness " + std::to_string(s.softness) + " is outside 0..255";
    if (!std::isfinite(s.lightLo) || !std::isfinite(s.lightHi) || s.lightLo < 0 || s.lightHi > 16)
        return "--screen-light " + Number(s.lightLo) + "," + Number(s.lightHi) +
               ": LO and HI are brightness factors within 0..16";
    if (s.lightLo > s.lightHi)
        return "--screen-light " + Number(s.lightLo) + "," + Number(s.lightHi) + ": LO is above HI; give LO <= HI";
    if (!std::isfinite(s.despillStrength) || s.despillStrength < 0 || s.despillStrength > 1)
        return "--despill-strength " + Number(s.despillStrength) + " is outside 0..1";
    const struct {
        const char* option;
        int value, high;
    } counts[] = {{"--despeckle", s.despeckle, 1 << 30}, {"--shrink", s.shrink, 4096}, {"--grow", s.grow, 4096},
                  {"--feather", s.feather, 4096}};
    for (const auto& c : counts)
        if (c.value < 0 || c.value > c.high)
            return std::string(c.option) + " " + std::to_string(c.value) + " is outside 0.." + std::to_string(c.high);
    for (const auto* m : {&s.garbage, &s.holdout})
        if (*m && (*m)->rect && ((*m)->rect->width <= 0 || (*m)->rect->height <= 0))
            return std::string(m == &s.garbage ? "--garbage" : "--holdout") +
                   ": the rectangle's width and height must be above 0";
    return {};
}

}  // namespace tarnwick_refine
