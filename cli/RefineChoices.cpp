#include "RefineChoices.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "outputs/SafeOutput.h"
#include "refine/RefineFile.h"
#include "refinement/RefineFileOption.h"

namespace tarnwick_cli {
namespace {

using tarnwick_refine::MaskSource;
using tarnwick_refine::PixelRect;
using tarnwick_refine::RefineSettings;

std::optional<double> Fraction(std::string_view text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno != 0 || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool Whole(const char* option, const std::optional<std::string>& text, long long high, int* out, RefineChoice* c) {
    if (!text) return true;
    auto v = ParseInteger(option, *text, 0, high);
    if (!v) {
        c->error = v.error;
        return false;
    }
    *out = int(*v.value);
    return true;
}

// "X,Y,W,H" in pixels, or a file.
bool Mask(const char* option, const std::optional<std::string>& text, std::optional<MaskSource>* out,
          RefineChoice* c) {
    if (!text) return true;
    if (text->empty()) return c->error = std::string(option) + ": expected FILE or X,Y,W,H", false;
    std::vector<std::string> parts;
    std::stringstream in(*text);
    for (std::string p; std::getline(in, p, ',');) parts.push_back(p);
    const bool numeric = text->find_first_not_of("0123456789,-+ ") == std::string::npos;
    if (numeric) {
        if (parts.size() != 4)
            return c->error = std::string(option) + " \"" + *text + "\": expected X,Y,W,H (four whole numbers)", false;
        PixelRect r;
        int* f[4] = {&r.x, &r.y, &r.width, &r.height};
        for (int i = 0; i < 4; ++i) {
            auto v = ParseInteger(option, parts[i], i < 2 ? 0 : 1, 65535);
            if (!v) {
                c->error = std::string(option) + " \"" + *text + "\": X and Y are 0 or more, W and H 1 or more";
                return false;
            }
            *f[i] = int(*v.value);
        }
        *out = MaskSource{r, {}};
        return true;
    }
    *out = MaskSource{std::nullopt, *text};
    return true;
}

}  // namespace

const std::vector<std::string>& DistanceNames() {
    static const std::vector<std::string> names{"box", "difference"};
    return names;
}

const std::vector<std::string>& DespillLimitNames() {
    static const std::vector<std::string> names{"average", "max"};
    return names;
}

RefineChoice ChooseRefinement(const RefineOptions& o, bool keyRule) {
    RefineChoice c;
    RefineSettings& s = c.settings;
    c.exitCode = kExitUsage;
    if (o.refine) s = tarnwick_refine::RefineDefaults();
    if (!keyRule) s.softness = 0, s.lightLo = s.lightHi = 1.0, s.distance = tarnwick_refine::KeyDistance::Box;
    if (o.refineFile)
        if (int rc = ReadRefineFileOption(*o.refineFile, keyRule, &s, &c.error); rc != kExitOk) return c.exitCode = rc, c;
    if (!Whole("--softness", o.softness, 255, &s.softness, &c)) return c;
    if (o.screenLight) {
        const std::string& t = *o.screenLight;
        const auto comma = t.find(',');
        const auto lo = comma == std::string::npos ? std::nullopt : Fraction(std::string_view(t).substr(0, comma));
        const auto hi = comma == std::string::npos ? std::nullopt : Fraction(std::string_view(t).substr(comma + 1));
        if (!lo || !hi)
            return c.error = "--screen-light \"" + t + "\": expected LO,HI, brightness factors such as 0.5,1.4", c;
        s.lightLo = *lo;
        s.lightHi = *hi;
    }
    if (o.distance) {
        if (*o.distance != DistanceNames()[0] && *o.distance != DistanceNames()[1])
            return c.error = "--distance \"" + *o.distance + "\": expected box or difference", c;
        s.distance = *o.distance == DistanceNames()[1] ? tarnwick_refine::KeyDistance::Difference
                                                       : tarnwick_refine::KeyDistance::Box;
    }
    if (o.despill) s.despill = true;
    if (o.despillStrength) {
        const auto v = Fraction(*o.despillStrength);
        if (!v) return c.error = "--despill-strength \"" + *o.despillStrength + "\": expected a number within 0..1", c;
        s.despillStrength = *v;
        s.despill = true;
    }
    if (o.despillLimit) {
        if (*o.despillLimit != DespillLimitNames()[0] && *o.despillLimit != DespillLimitNames()[1])
            return c.error = "--despill-limit \"" + *o.despillLimit + "\": expected average or max", c;
        s.despillLimit = *o.despillLimit == DespillLimitNames()[1] ? tarnwick_refine::DespillLimit::Max
                                                                   : tarnwick_refine::DespillLimit::Average;
        s.despill = true;
    }
    if (!Whole("--despeckle", o.despeckle, 1 << 30, &s.despeckle, &c) ||
        !Whole("--shrink", o.shrink, 4096, &s.shrink, &c) || !Whole("--grow", o.grow, 4096, &s.grow, &c) ||
        !Whole("--feather", o.feather, 4096, &s.feather, &c) || !Mask("--garbage", o.garbage, &s.garbage, &c) ||
        !Mask("--holdout", o.holdout, &s.holdout, &c))
        return c;
    if (o.keepAlpha) s.keepAlpha = true;
    if (std::string problem = tarnwick_refine::CheckRefineSettings(s); !problem.empty()) return c.error = problem, c;
    c.exitCode = kExitOk;
    return c;
}

int SaveRefinement(const RefineOptions& o, const RefineSettings& s, bool overwrite, std::string* error) {
    if (!o.saveRefine) return kExitOk;
    if (!WriteFileSafely(*o.saveRefine, tarnwick_refine::RefineSettingsJson(s), overwrite, error)) return kExitFailed;
    return kExitOk;
}

}  // namespace tarnwick_cli
