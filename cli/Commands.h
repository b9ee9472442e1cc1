// The tool's commands. Each takes its options as given on the command line (text, checked
// here before any file is touched) and answers the process's exit code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pipeline/ExitCode.h"
#include "ImageOptions.h"
#include "Version.h"

namespace tarnwick_cli {

// The command line drives the engine below it.
using namespace tarnwick_engine;

// The matte refinement stage's options, as given (refine/RefineSettings.h is what they become).
struct RefineOptions {
    bool refine = false;  // --refine: the benchmark's defaults for the stages below
    std::optional<std::string> softness;
    std::optional<std::string> screenLight;
    std::optional<std::string> distance;
    bool despill = false;
    std::optional<std::string> despillStrength;
    std::optional<std::string> despillLimit;
    std::optional<std::string> despeckle;
    std::optional<std::string> shrink;
    std::optional<std::string> grow;
    std::optional<std::string> feather;
    std::optional<std::string> garbage;
    std::optional<std::string> holdout;
    bool keepAlpha = false;
    std::optional<std::string> refineFile;
    std::optional<std::string> saveRefine;
};

struct KeyCommandOptions {
    ImageCommandOptions common;
    std::vector<std::string> inputs;  // IN, or FG and BG
    std::optional<std::string> key;
    std::optional<std::string> threshold;
    std::optional<std::string> config;
    std::optional<std::string> saveConfig;
    bool autoKey = false;  // the key estimated from the backing of the first frame
    RefineOptions refine;
};

struct EffectCommandOptions {
    ImageCommandOptions common;
    std::string input;
    std::optional<std::string> scene;
    std::optional<std::string> saveScene;
    std::vector<std::string> color;
    std::vector<std::string> threshold;
    std::vector<std::string> alpha;
    bool ignoreBackground = false;
    bool invert = false;
    std::optional<std::string> frame;
    RefineOptions refine;  // despill, cleanup and masks only
};

int RunKeyCommand(const KeyCommandOptions& options, bool composite);
int RunEffectCommand(const EffectCommandOptions& options);
int RunInfoCommand(const std::optional<std::string>& plugin);
inline constexpr const char* kColourEnvironmentHelp =
    "OCIO names the OpenColorIO config that colour-managed runs take their spaces from when no --ocio is given; "
    "without either they use the built-in sRGB, linear and raw.";

struct FarmPlanOptions {
    std::string frames;
    std::string chunk;
    std::optional<std::string> task;
};
int RunFarmPlanCommand(const FarmPlanOptions& options);

// "plug-in: /usr/lib/tarnwick-1/Tarnwick.dlv (host interface 3000.7.0, LibVersion 0x0bb80700)", or
// why the module cannot be loaded.
std::string PluginVersionText(const std::optional<std::string>& plugin = std::nullopt);

}  // namespace tarnwick_cli
