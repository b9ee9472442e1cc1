#include "plugin_host/EffectSettings.h"

#include <algorithm>
#include <variant>

#include "plugin_host/PluginHost.h"
#include "tarnhost/Scenes.h"
#include "tarnhost/TarnwickClasses.h"
#include "tarnhost/Time.h"

namespace tarnwick_engine {
namespace {

template <class T, class Parse>
bool ParseAnimated(const char* option, const std::vector<std::string>& texts, Parse parse, Animated<T>* out,
                   std::string* error) {
    for (const auto& text : texts) {
        auto split = SplitAtFrame(option, text);
        if (!split) {
            *error = split.error;
            return false;
        }
        auto v = parse(option, split.value->value);
        if (!v) {
            *error = v.error;
            return false;
        }
        if (split.value->frame) {
            const long long f = *split.value->frame;
            if (std::any_of(out->keys.begin(), out->keys.end(), [&](const auto& k) { return k.first == f; })) {
                *error = std::string(option) + ": frame " + std::to_string(f) + " is given twice";
                return false;
            }
            out->keys.emplace_back(f, *v.value);
        } else {
            if (out->plain) {
                *error = std::string(option) + " is given twice; give it once, or as VALUE@FRAME for keys at frames";
                return false;
            }
            out->plain = *v.value;
        }
    }
    if (out->plain && !out->keys.empty()) {
        *error = std::string(option) + ": give either one plain value or values at frames (VALUE@FRAME), not both";
        return false;
    }
    std::sort(out->keys.begin(), out->keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
}

Parsed<int> ParseAlpha(std::string_view option, std::string_view text) {
    auto v = ParseInteger(option, text, 0, 255);
    if (!v) return Parsed<int>::Fail(v.error);
    return Parsed<int>::Ok(static_cast<int>(*v.value));
}

tarnhost::SceneParam* FindParam(tarnhost::SceneBlock& block, DWORD id) {
    for (auto& p : block.params)
        if (p.info.id == id) return &p;
    return nullptr;
}

// Writes one option's values into a parameter: keys for an animatable one (a plain value is a
// single key, so it holds at every time), the value for one that is not.
template <class T, class Convert>
bool WriteParam(tarnhost::SceneBlock& block, DWORD id, const Animated<T>& values, Convert convert,
                std::string* error) {
    if (!values.Given()) return true;
    tarnhost::SceneParam* p = FindParam(block, id);
    if (p == nullptr) {
        *error = "the effect's parameter block has no parameter " + std::to_string(id);
        return false;
    }
    if (!p->info.animatable) {
        if (!values.keys.empty()) {
            *error = "parameter " + std::to_string(id) + " is not animatable";
            return false;
        }
        p->value = convert(*values.plain);
        return true;
    }
    p->keys.clear();
    if (values.plain) p->keys.push_back({0, convert(*values.plain)});
    for (const auto& [frame, v] : values.keys) p->keys.push_back({tarnhost::FrameTime(frame), convert(v)});
    return true;
}

// The scene's Tarnwick Effect and the index of its block among the document's objects.
bool FindEffectBlock(tarnhost::SceneDocument& doc, std::size_t* blockIndex) {
    for (std::size_t e : doc.effects) {
        if (e >= doc.objects.size()) continue;
        const auto* fx = std::get_if<tarnhost::SceneEffect>(&doc.objects[e]);
        if (fx == nullptr || fx->classId != tarnhost::kTarnwickEffectClassId || fx->refs.empty() || !fx->refs[0]) continue;
        if (*fx->refs[0] >= doc.objects.size()) continue;
        if (!std::holds_alternative<tarnhost::SceneBlock>(doc.objects[*fx->refs[0]])) continue;
        *blockIndex = *fx->refs[0];
        return true;
    }
    return false;
}

}  // namespace

std::optional<EffectOptionValues> ParseEffectOptions(const std::vector<std::string>& color,
                                                     const std::vector<std::string>& threshold,
                                                     const std::vector<std::string>& alpha, bool ignoreBackground,
                                                     bool invert, std::string* error) {
    EffectOptionValues v;
    if (!ParseAnimated("--color", color, ParseUnitColor, &v.color, error)) return std::nullopt;
    if (!ParseAnimated("--threshold", threshold, ParseThreshold, &v.threshold, error)) return std::nullopt;
    if (!ParseAnimated("--alpha", alpha, ParseAlpha, &v.alpha, error)) return std::nullopt;
    v.ignoreBackground = ignoreBackground;
    v.invert = invert;
    return v;
}

std::optional<EffectScene> BuildEffectScene(const tarnhost::Plugin& plugin, const std::optional<std::string>& sceneFile,
                                            const EffectOptionValues& values, std::string* error) {
    std::unique_ptr<tarnhost::Scene> scene;
    std::string why;
    if (sceneFile) {
        scene = tarnhost::LoadSceneFile(*sceneFile, {&plugin}, &why);
        if (!scene) {
            *error = why;
            return std::nullopt;
        }
    } else {
        ClassDesc* desc = EffectClass(plugin);
        if (desc == nullptr) {
            *error = ModuleProblem(plugin, "the module offers no Tarnwick Effect");
            return std::nullopt;
        }
        scene = tarnhost::SceneWithEffect(*desc, &why);
        if (!scene) {
            *error = "cannot make the effect: " + why;
            return std::nullopt;
        }
    }
    auto text = tarnhost::SaveSceneToString(*scene, &why);
    if (!text) {
        *error = "cannot write the effect's scene: " + why;
        return std::nullopt;
    }
    auto parsed = tarnhost::ParseSceneDocument(*text);
    if (auto* message = std::get_if<std::string>(&parsed)) {
        *error = "the effect's scene does not read back: " + *message;
        return std::nullopt;
    }
    auto& doc = std::get<tarnhost::SceneDocument>(parsed);
    std::size_t blockIndex = 0;
    if (!FindEffectBlock(doc, &blockIndex)) {
        *error = (sceneFile ? *sceneFile + ": " : std::string()) + "the scene holds no Tarnwick Effect with a parameter block";
        return std::nullopt;
    }
    auto& block = std::get<tarnhost::SceneBlock>(doc.objects[blockIndex]);

    auto colour = [](const RgbUnit& c) { return tarnhost::ParamValue(Color(c[0], c[1], c[2])); };
    auto channel = [](int i) { return [i](const Rgb8& t) { return tarnhost::ParamValue(t[i]); }; };
    auto plainInt = [](int v) { return tarnhost::ParamValue(v); };
    if (!WriteParam(block, kParamColor, values.color, colour, error) ||
        !WriteParam(block, kParamRed, values.threshold, channel(0), error) ||
        !WriteParam(block, kParamGreen, values.threshold, channel(1), error) ||
        !WriteParam(block, kParamBlue, values.threshold, channel(2), error) ||
        !WriteParam(block, kParamAlpha, values.alpha, plainInt, error))
        return std::nullopt;
    Animated<int> on;
    on.plain = 1;
    if (values.ignoreBackground && !WriteParam(block, kParamIgnoreBg, on, plainInt, error)) return std::nullopt;
    if (values.invert && !WriteParam(block, kParamInvert, on, plainInt, error)) return std::nullopt;

    // Load it once here, so a scene the effect cannot take fails before any frame.
    if (!tarnhost::LoadScene(doc, {&plugin}, &why)) {
        *error = "the effect's settings do not load: " + why;
        return std::nullopt;
    }
    EffectScene result{std::move(doc), {}};
    result.text = tarnhost::WriteSceneDocument(result.document);
    return result;
}

namespace {

const tarnhost::SceneParam* EffectParam(const tarnhost::SceneDocument& document, DWORD id) {
    auto& doc = const_cast<tarnhost::SceneDocument&>(document);
    std::size_t blockIndex = 0;
    if (!FindEffectBlock(doc, &blockIndex)) return nullptr;
    return FindParam(std::get<tarnhost::SceneBlock>(doc.objects[blockIndex]), id);
}

// A parameter's value, or its first key's.
const tarnhost::ParamValue* FirstValue(const tarnhost::SceneParam* p) {
    if (p == nullptr) return nullptr;
    if (!p->info.animatable) return &p->value;
    return p->keys.empty() ? nullptr : &p->keys.front().value;
}

}  // namespace

bool SceneInverts(const tarnhost::SceneDocument& document) {
    const tarnhost::ParamValue* v = FirstValue(EffectParam(document, kParamInvert));
    const int* on = v != nullptr ? std::get_if<int>(v) : nullptr;
    return on != nullptr && *on != 0;
}

std::string DescribeEffectKey(const tarnhost::SceneDocument& document) {
    std::string text = "key ";
    bool animated = false;
    const tarnhost::SceneParam* colour = EffectParam(document, kParamColor);
    const tarnhost::ParamValue* c = FirstValue(colour);
    const Color* rgb = c != nullptr ? std::get_if<Color>(c) : nullptr;
    if (rgb != nullptr) {
        // The pass's own reading of the colour: each channel times 255, truncated, held within
        // 0..255 (NaN is 0), so a scene's 1.5 keys on 255.
        auto byte = [](float f) {
            double v = static_cast<double>(f) * 255.0;
            if (!(v >= 0.0)) v = 0.0;
            if (v > 255.0) v = 255.0;
            return std::to_string(static_cast<int>(v));
        };
        text += byte(rgb->r) + "," + byte(rgb->g) + "," + byte(rgb->b);
        animated |= colour->keys.size() > 1;
    } else {
        text += "?";
    }
    text += " and thresholds ";
    const DWORD order[] = {kParamRed, kParamGreen, kParamBlue};
    for (int i = 0; i < 3; ++i) {
        const tarnhost::SceneParam* p = EffectParam(document, order[i]);
        const tarnhost::ParamValue* v = FirstValue(p);
        const int* t = v != nullptr ? std::get_if<int>(v) : nullptr;
        text += (i ? "," : "") + (t != nullptr ? std::to_string(std::clamp(*t, 0, 255)) : std::string("?"));
        animated |= p != nullptr && p->keys.size() > 1;
    }
    text += " on the 0..255 scale";
    if (animated) text += ", at the first key";
    return text;
}

}  // namespace tarnwick_engine
