// The render effect's settings as the tool handles them: a scene document holding one
// Tarnwick Effect and its parameter block, taken from a scene file or from a new effect, with
// the command line's values written into the block's parameters (plain values, or keys at
// frames).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "notation/Notation.h"
#include "tarnhost/Loader.h"
#include "tarnhost/SceneDocument.h"

namespace tarnwick_engine {

// Parameter ids of the effect's block. Thresholds are stored red, blue, green.
inline constexpr DWORD kParamColor = 0;
inline constexpr DWORD kParamRed = 1;
inline constexpr DWORD kParamBlue = 2;
inline constexpr DWORD kParamGreen = 3;
inline constexpr DWORD kParamIgnoreBg = 4;
inline constexpr DWORD kParamAlpha = 5;
inline constexpr DWORD kParamInvert = 6;

// One option's values: a single plain value, or values at frames.
template <class T>
struct Animated {
    std::optional<T> plain;
    std::vector<std::pair<long long, T>> keys;  // (frame, value), ascending frames
    bool Given() const { return plain || !keys.empty(); }
};

struct EffectOptionValues {
    Animated<RgbUnit> color;
    Animated<Rgb8> threshold;  // red, green, blue
    Animated<int> alpha;
    bool ignoreBackground = false;
    bool invert = false;
};

// Checks the option texts ("VALUE" once, or any number of "VALUE@FRAME"). Empty with a message
// naming the option.
std::optional<EffectOptionValues> ParseEffectOptions(const std::vector<std::string>& color,
                                                     const std::vector<std::string>& threshold,
                                                     const std::vector<std::string>& alpha, bool ignoreBackground,
                                                     bool invert, std::string* error);

// The run's effect settings: the scene document every frame makes its effect from, and its
// file text for --save-scene.
struct EffectScene {
    tarnhost::SceneDocument document;
    std::string text;
};

// The effect's scene: from `sceneFile` (loaded, and converted, by the runtime) or a new effect,
// with the option values written in, checked by loading it once.
std::optional<EffectScene> BuildEffectScene(const tarnhost::Plugin& plugin, const std::optional<std::string>& sceneFile,
                                            const EffectOptionValues& values, std::string* error);

// Whether the scene's effect inverts (matching pixels become opaque).
bool SceneInverts(const tarnhost::SceneDocument& document);

// The key colour and thresholds the scene's effect holds, for messages ("key 0,0,255 and
// thresholds 2,2,2 on the 0..255 scale"; animated ones at their first key).
std::string DescribeEffectKey(const tarnhost::SceneDocument& document);

}  // namespace tarnwick_engine
