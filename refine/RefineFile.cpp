#include "refine/RefineFile.h"

#include <nlohmann/json.hpp>

namespace tarnwick_refine {
namespace {

using nlohmann::json;

json MaskJson(const MaskSource& m) {
    if (m.rect) return json::array({m.rect->x, m.rect->y, m.rect->width, m.rect->height});
    return m.file;
}

bool WholeNumber(const json& v, long long low, long long high, int* out) {
    if (!v.is_number_integer()) return false;
    const long long n = v.is_number_unsigned() ? (v.get<unsigned long long>() > (unsigned long long)high
                                                       ? high + 1
                                                       : (long long)v.get<unsigned long long>())
                                               : v.get<long long>();
    if (n < low || n > high) return false;
    *out = int(n);
    return true;
}

bool ReadMask(const json& v, MaskSource* out) {
    MaskSource m;
    if (v.is_string()) {
        m.file = v.get<std::string>();
        if (m.file.empty()) return false;
    } else if (v.is_array() && v.size() == 4) {
        PixelRect r;
        int* fields[4] = {&r.x, &r.y, &r.width, &r.height};
        for (std::size_t i = 0; i < 4; ++i)
            if (!WholeNumber(v[i], i < 2 ? 0 : 1, 65535, fields[i])) return false;
        m.rect = r;
    } else {
        return false;
    }
    *out = m;
    return true;
}

}  // namespace

std::string RefineSettingsJson(const RefineSettings& s) {
    json j;
    j["version"] = kRefineFileVersion;
    j["softness"] = s.softness;
    j["screen_light"] = json::array({s.lightLo, s.lightHi});
    j["distance"] = s.distance == KeyDistance::Difference ? "difference" : "box";
    j["despill"] = s.despill;
    j["despill_strength"] = s.despillStrength;
    j["despill_limit"] = s.despillLimit == DespillLimit::Max ? "max" : "average";
    j["despeckle"] = s.despeckle;
    j["shrink"] = s.shrink;
    j["grow"] = s.grow;
    j["feather"] = s.feather;
    if (s.garbage) j["garbage"] = MaskJson(*s.garbage);
    if (s.holdout) j["holdout"] = MaskJson(*s.holdout);
    j["keep_alpha"] = s.keepAlpha;
    return j.dump(1) + "\n";
}

bool ParseRefineSettings(std::string_view text, RefineSettings* settings, std::string* error) {
    const json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return *error = "not JSON (expected an object such as {\"version\": 1, ...})", false;
    if (!j.is_object()) return *error = "expected a JSON object such as {\"version\": 1, ...}", false;
    const auto version = j.find("version");
    if (version == j.end()) return *error = "no \"version\" field (this tool writes version 1)", false;
    int v = 0;
    if (!WholeNumber(*version, 1, kRefineFileVersion, &v))
        return *error = "\"version\" " + version->dump() + " is not one this tool reads (it reads 1)", false;
    RefineSettings s = *settings;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const json& value = it.value();
        bool ok = true;
        if (key == "version") {
        } else if (key == "softness") {
            ok = WholeNumber(value, 0, 255, &s.softness);
        } else if (key == "screen_light") {
            ok = value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number();
            if (ok) {
                s.lightLo = value[0].get<double>();
                s.lightHi = value[1].get<double>();
            }
        } else if (key == "distance") {
            ok = value.is_string() && (value == "box" || value == "difference");
            if (ok) s.distance = value == "difference" ? KeyDistance::Difference : KeyDistance::Box;
        } else if (key == "despill" || key == "keep_alpha") {
            ok = value.is_boolean();
            if (ok) (key == "despill" ? s.despill : s.keepAlpha) = value.get<bool>();
        } else if (key == "despill_strength") {
            ok = value.is_number();
            if (ok) s.despillStrength = value.get<double>();
        } else if (key == "despill_limit") {
            ok = value.is_string() && (value == "average" || value == "max");
            if (ok) s.despillLimit = value == "max" ? DespillLimit::Max : DespillLimit::Average;
        } else if (key == "despeckle" || key == "shrink" || key == "grow" || key == "feather") {
            int* field = key == "despeckle" ? &s.despeckle : key == "shrink" ? &s.shrink : key == "grow" ? &s.grow
                                                                                                       : &s.feather;
            ok = WholeNumber(value, 0, key == "despeckle" ? (1 << 30) : 4096, field);
        } else if (key == "garbage" || key == "holdout") {
            MaskSource m;
            ok = ReadMask(value, &m);
            if (ok) (key == "garbage" ? s.garbage : s.holdout) = m;
        } else {
            *error = "unknown key \"" + key +
                     "\" (known: version, softness, screen_light, distance, despill, despill_strength, despill_limit, "
                     "despeckle, shrink, grow, feather, garbage, holdout, keep_alpha)";
            return false;
        }
        if (!ok) return *error = "\"" + key + "\" has a value this tool cannot use: " + value.dump(), false;
    }
    if (std::string problem = CheckRefineSettings(s); !problem.empty()) return *error = problem, false;
    *settings = s;
    return true;
}

std::string RefineFileBeside(const std::string& settingsPath) {
    const std::size_t slash = settingsPath.find_last_of("/\\");
    const std::size_t dot = settingsPath.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? settingsPath.substr(0, dot) : settingsPath) + ".refine.json";
}

}  // namespace tarnwick_refine
