#include "ColourModule.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "modules/ToolModule.h"

namespace tarnwick_colour {
namespace {

// tarnwick-colour.so, found and opened as the tool's other optional modules are.
constexpr tarnwick_engine::ToolModule kModule{
    "tarnwick-colour.so", TW_COLOUR_ENTRY, "colour module",
    "colour management needs OpenColorIO (Debian: libopencolorio2.1)", "this program",
    "colour management needs tarnwick's colour module", "install tarnwick-colour"};

struct ErrorText {
    char text[1024] = {};
};

}  // namespace

const TwColourApi* ColourModule(std::string* error) {
    static std::once_flag once;
    static const TwColourApi* api = nullptr;
    static std::string problem;
    std::call_once(once, [] {
        const tarnwick_engine::OpenedModule opened = tarnwick_engine::OpenToolModule(kModule, &problem);
        if (!opened.entry) return;
        api = reinterpret_cast<TwColourGetApiFn>(opened.entry)(TW_COLOUR_API_VERSION);
        if (!api) problem = tarnwick_engine::NotThisModule(kModule, opened.path);
    });
    if (!api && error) *error = problem;
    return api;
}

void ColourTransform::Apply16(std::uint16_t* samples, std::size_t pixels, int stride) const {
    if (Identity()) return;
    constexpr std::size_t kChunk = 1024;
    float buf[4 * kChunk];
    for (std::size_t start = 0; start < pixels; start += kChunk) {
        const std::size_t n = std::min(kChunk, pixels - start);
        std::uint16_t* p = samples + start * std::size_t(stride);
        for (std::size_t i = 0; i < n; ++i) {
            for (int c = 0; c < 3; ++c) buf[4 * i + std::size_t(c)] = p[i * std::size_t(stride) + std::size_t(c)] / 65535.0f;
            buf[4 * i + 3] = 1.0f;
        }
        Apply(buf, n);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) {
                const float v = buf[4 * i + std::size_t(c)];
                p[i * std::size_t(stride) + std::size_t(c)] =
                    !(v > 0.0f) ? 0 : v >= 1.0f ? 0xFFFF : static_cast<std::uint16_t>(std::lround(v * 65535.0f));
            }
    }
}

std::optional<ColourConfig> ColourConfig::Open(const std::string& path, std::string* error) {
    const TwColourApi* api = ColourModule(error);
    if (!api) return std::nullopt;
    ErrorText why;
    TwColourConfig* c = api->OpenConfig(path.c_str(), why.text, sizeof why.text);
    if (!c) {
        *error = why.text;
        return std::nullopt;
    }
    ColourConfig config;
    config.api_ = api;
    config.config_ = std::shared_ptr<TwColourConfig>(c, api->CloseConfig);
    config.name_ = api->ConfigName(c);
    config.builtIn_ = path.empty();
    return config;
}

std::vector<std::string> ColourConfig::Spaces() const {
    std::vector<std::string> names;
    for (int i = 0; i < api_->SpaceCount(config_.get()); ++i) names.emplace_back(api_->SpaceName(config_.get(), i));
    return names;
}

std::string ColourConfig::Find(const std::string& name) const {
    const char* found = api_->FindSpace(config_.get(), name.c_str());
    return found ? found : "";
}

std::string ColourConfig::Convention(int convention) const {
    const char* found = api_->ConventionSpace(config_.get(), convention);
    return found ? found : "";
}

std::string ColourConfig::UnknownSpace(const std::string& given) const {
    std::string text = "no colour space \"" + given + "\" in " + name_ + "; its spaces are ";
    const auto spaces = Spaces();
    for (std::size_t i = 0; i < spaces.size(); ++i) text += (i ? ", " : "") + spaces[i];
    if (builtIn_) text += " (name a config with --ocio FILE or $OCIO for others)";
    return text;
}

std::optional<ColourTransform> ColourConfig::Transform(const std::string& from, const std::string& to,
                                                       std::string* error) const {
    ErrorText why;
    TwColourTransform* t = api_->NewTransform(config_.get(), from.c_str(), to.c_str(), why.text, sizeof why.text);
    if (!t) {
        *error = why.text;
        return std::nullopt;
    }
    return ColourTransform(api_, t);
}

std::optional<ColourTransform> ColourConfig::DisplayTransform(const std::string& from, const std::string& display,
                                                              const std::string& view, std::string* error) const {
    ErrorText why;
    TwColourTransform* t = api_->NewDisplayTransform(config_.get(), from.c_str(), display.c_str(), view.c_str(),
                                                     why.text, sizeof why.text);
    if (!t) {
        *error = why.text;
        return std::nullopt;
    }
    return ColourTransform(api_, t);
}

std::vector<std::string> ColourConfig::Displays() const {
    std::vector<std::string> names;
    for (int i = 0; i < api_->DisplayCount(config_.get()); ++i)
        if (const char* n = api_->DisplayName(config_.get(), i)) names.emplace_back(n);
    return names;
}

std::vector<std::string> ColourConfig::Views(const std::string& display) const {
    std::vector<std::string> names;
    for (int i = 0; i < api_->ViewCount(config_.get(), display.c_str()); ++i)
        if (const char* n = api_->ViewName(config_.get(), display.c_str(), i)) names.emplace_back(n);
    return names;
}

}  // namespace tarnwick_colour
