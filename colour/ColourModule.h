// The colour module, tarnwick-colour.so, opened with dlopen the first time a run manages colour,
// and C++ handles over its table: a config, its spaces and the transforms between them. Nothing
// here links OpenColorIO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ColourApi.h"

namespace tarnwick_colour {

// The module's table, loaded once per process; null with *error saying which file is missing or
// broken and what to do.
const TwColourApi* ColourModule(std::string* error);

class ColourTransform {
public:
    ColourTransform(const TwColourApi* api, TwColourTransform* t) : api_(api), t_(t, api->FreeTransform) {}
    bool Identity() const { return api_->IsIdentity(t_.get()) != 0; }
    // RGBA float pixels in place, alpha untouched.
    void Apply(float* rgba, std::size_t pixels) const { api_->Apply(t_.get(), rgba, pixels); }
    // 16-bit RGBA pixels `stride` samples apart (3 or 4 colour-first), in place: converted in
    // float, clamped to 0..1 and rounded. Rows go through a small buffer of the caller's thread.
    void Apply16(std::uint16_t* samples, std::size_t pixels, int stride) const;

private:
    const TwColourApi* api_;
    std::shared_ptr<TwColourTransform> t_;
};

class ColourConfig {
public:
    // `path` empty: the built-in set. Empty with *error naming the config.
    static std::optional<ColourConfig> Open(const std::string& path, std::string* error);

    const std::string& Name() const { return name_; }
    bool BuiltIn() const { return builtIn_; }
    std::vector<std::string> Spaces() const;
    // The config's name for a space, alias or role; empty when it has none.
    std::string Find(const std::string& name) const;
    std::string Convention(int convention) const;
    // "no colour space "X" in FILE; its spaces are a, b, c".
    std::string UnknownSpace(const std::string& given) const;
    std::optional<ColourTransform> Transform(const std::string& from, const std::string& to, std::string* error) const;
    std::optional<ColourTransform> DisplayTransform(const std::string& from, const std::string& display,
                                                    const std::string& view, std::string* error) const;
    std::vector<std::string> Displays() const;
    std::vector<std::string> Views(const std::string& display) const;

private:
    const TwColourApi* api_ = nullptr;
    std::shared_ptr<TwColourConfig> config_;
    std::string name_;
    bool builtIn_ = true;
};

}  // namespace tarnwick_colour
