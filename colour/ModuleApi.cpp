// tarnwick-colour.so's table: the built-in set, or an OpenColorIO config, behind one interface.
// No exception leaves the module: OpenColorIO's become messages that name the config.
#include <OpenColorIO/OpenColorIO.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BuiltinSpaces.h"
#include "ColourApi.h"

namespace OCIO = OCIO_NAMESPACE;
using tarnwick_colour::BuiltinSpace;

struct TwColourConfig {
    std::string name;
    OCIO::ConstConfigRcPtr ocio;  // null: the built-in set
    std::vector<std::string> spaces;
    // A name handed out: the config's own string from its list of spaces, else one copy of it
    // kept while the config is open (a set keeps the addresses of its strings, and asking for
    // the same name again adds nothing).
    mutable std::mutex keptLock;
    mutable std::set<std::string> kept;
    const char* Keep(const std::string& s) const {
        for (const auto& n : spaces)
            if (n == s) return n.c_str();
        const std::lock_guard<std::mutex> hold(keptLock);
        return kept.insert(s).first->c_str();
    }
};

struct TwColourTransform {
    bool identity = false;
    // Built-in: one curve for red, green and blue.
    BuiltinSpace from = BuiltinSpace::Raw, to = BuiltinSpace::Raw;
    OCIO::ConstCPUProcessorRcPtr cpu;  // an OpenColorIO transform
};

namespace {

void Say(char* error, std::size_t size, const std::string& text) {
    if (error && size) std::snprintf(error, size, "%s", text.c_str());
}

const char* kBuiltinName = "the built-in colour spaces";

const char* Versions() {
    static const std::string text = std::string("OpenColorIO ") + OCIO::GetVersion();
    return text.c_str();
}

TwColourConfig* OpenConfig(const char* path, char* error, std::size_t errorSize) {
    try {
        auto config = std::make_unique<TwColourConfig>();
        if (path == nullptr || *path == 0) {
            config->name = kBuiltinName;
            config->spaces = tarnwick_colour::BuiltinSpaceNames();
            return config.release();
        }
        config->name = path;
        config->ocio = OCIO::Config::CreateFromFile(path);
        config->ocio->validate();
        for (int i = 0; i < config->ocio->getNumColorSpaces(); ++i)
            config->spaces.emplace_back(config->ocio->getColorSpaceNameByIndex(i));
        return config.release();
    } catch (const std::exception& e) {
        Say(error, errorSize,
            std::string(path) + ": not a colour config OpenColorIO can use (" + e.what() +
                "); check the file with ociocheck --iconfig " + path);
    } catch (...) {
        Say(error, errorSize, std::string(path ? path : "") + ": OpenColorIO could not read this config");
    }
    return nullptr;
}

void CloseConfig(TwColourConfig* c) { delete c; }
const char* ConfigName(const TwColourConfig* c) { return c->name.c_str(); }
int SpaceCount(const TwColourConfig* c) { return static_cast<int>(c->spaces.size()); }
const char* SpaceName(const TwColourConfig* c, int i) {
    return i >= 0 && i < SpaceCount(c) ? c->spaces[std::size_t(i)].c_str() : nullptr;
}

const char* FindSpace(const TwColourConfig* c, const char* name) {
    if (name == nullptr || *name == 0) return nullptr;
    if (!c->ocio) {
        BuiltinSpace s;
        return tarnwick_colour::FindBuiltinSpace(name, &s) ? c->Keep(tarnwick_colour::BuiltinSpaceName(s)) : nullptr;
    }
    try {
        const char* found = c->ocio->getCanonicalName(name);
        if (found && *found) return c->Keep(found);
    } catch (...) {
    }
    return nullptr;
}

const char* ConventionSpace(const TwColourConfig* c, int convention) {
    if (!c->ocio) {
        if (convention == TW_COLOUR_ENCODED) return tarnwick_colour::BuiltinSpaceName(BuiltinSpace::Srgb);
        if (convention == TW_COLOUR_SCENE_LINEAR) return tarnwick_colour::BuiltinSpaceName(BuiltinSpace::Linear);
        return nullptr;
    }
    // The names configs give these spaces: roles first, then the names of the ACES configs and
    // of OpenImageIO's conventions.
    static const std::vector<const char*> encoded{"sRGB - Texture", "Utility - sRGB - Texture", "srgb_tx",
                                                  "sRGB", "srgb_texture", "color_picking", "matte_paint"};
    static const std::vector<const char*> linear{OCIO::ROLE_SCENE_LINEAR, "linear", "lin_srgb"};
    static const std::vector<const char*> aces{"aces_interchange", "ACES2065-1", "ACES - ACES2065-1"};
    const auto& names = convention == TW_COLOUR_ENCODED ? encoded : convention == TW_COLOUR_SCENE_LINEAR ? linear : aces;
    for (const char* n : names)
        if (const char* found = FindSpace(c, n)) return found;
    return nullptr;
}

TwColourTransform* FromProcessor(const OCIO::ConstProcessorRcPtr& p) {
    auto t = std::make_unique<TwColourTransform>();
    t->identity = p->isNoOp();
    t->cpu = p->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, OCIO::OPTIMIZATION_DEFAULT);
    return t.release();
}

TwColourTransform* NewTransform(const TwColourConfig* c, const char* from, const char* to, char* error,
                                std::size_t errorSize) {
    try {
        if (!c->ocio) {
            BuiltinSpace a, b;
            if (!tarnwick_colour::FindBuiltinSpace(from, &a) || !tarnwick_colour::FindBuiltinSpace(to, &b)) {
                Say(error, errorSize, std::string("no colour space ") + (FindSpace(c, from) ? to : from) + " in " + c->name);
                return nullptr;
            }
            auto t = std::make_unique<TwColourTransform>();
            t->from = a;
            t->to = b;
            t->identity = a == b || a == BuiltinSpace::Raw || b == BuiltinSpace::Raw;
            return t.release();
        }
        return FromProcessor(c->ocio->getProcessor(from, to));
    } catch (const std::exception& e) {
        Say(error, errorSize, c->name + ": cannot convert from " + from + " to " + to + " (" + e.what() + ")");
    }
    return nullptr;
}

TwColourTransform* NewDisplayTransform(const TwColourConfig* c, const char* from, const char* display,
                                       const char* view, char* error, std::size_t errorSize) {
    try {
        if (!c->ocio) {
            // The built-in display is sRGB, viewed as encoded ("Standard") or as stored ("Raw").
            const bool raw = view != nullptr && std::strcmp(view, "Raw") == 0;
            return NewTransform(c, from, raw ? "raw" : "sRGB", error, errorSize);
        }
        auto t = OCIO::DisplayViewTransform::Create();
        t->setSrc(from);
        t->setDisplay(display);
        t->setView(view);
        return FromProcessor(c->ocio->getProcessor(t));
    } catch (const std::exception& e) {
        Say(error, errorSize, c->name + ": cannot show " + from + " on display " + display + ", view " + view + " (" +
                                  e.what() + ")");
    }
    return nullptr;
}

void FreeTransform(TwColourTransform* t) { delete t; }
int IsIdentity(const TwColourTransform* t) { return t->identity ? 1 : 0; }

void Apply(const TwColourTransform* t, float* rgba, std::size_t pixels) {
    if (t->identity || pixels == 0) return;
    if (t->cpu) {
        OCIO::PackedImageDesc image(rgba, long(pixels), 1, 4);
        t->cpu->apply(image);
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) rgba[4 * i + std::size_t(c)] = tarnwick_colour::ConvertBuiltin(t->from, t->to, rgba[4 * i + std::size_t(c)]);
}

int DisplayCount(const TwColourConfig* c) { return c->ocio ? c->ocio->getNumDisplays() : 1; }
const char* DisplayName(const TwColourConfig* c, int i) {
    if (!c->ocio) return i == 0 ? "sRGB" : nullptr;
    return i >= 0 && i < DisplayCount(c) ? c->ocio->getDisplay(i) : nullptr;
}
int ViewCount(const TwColourConfig* c, const char* display) {
    if (!c->ocio) return 2;
    try {
        return c->ocio->getNumViews(display);
    } catch (...) {
        return 0;
    }
}
const char* ViewName(const TwColourConfig* c, const char* display, int i) {
    if (!c->ocio) return i == 0 ? "Standard" : i == 1 ? "Raw" : nullptr;
    return i >= 0 && i < ViewCount(c, display) ? c->ocio->getView(display, i) : nullptr;
}

const TwColourApi kApi = {
    TW_COLOUR_API_VERSION, Versions,     OpenConfig,  CloseConfig,  ConfigName,   SpaceCount,
    SpaceName,             FindSpace,    ConventionSpace, NewTransform, NewDisplayTransform, FreeTransform,
    IsIdentity,            Apply,        DisplayCount, DisplayName,  ViewCount,    ViewName,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TwColourApi* TwColourGetApi(int version) {
    return version == TW_COLOUR_API_VERSION ? &kApi : nullptr;
}
