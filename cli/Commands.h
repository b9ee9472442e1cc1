// The tool's commands. Each takes its options as given on the command line (text, checked
// here before any file is touched) and answers the process's exit code.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick_cli {

// A farm's scheduler reads these per task.
enum ExitCode {
    kExitOk = 0,            // every frame asked for is written (or was, with --skip-existing)
    kExitFailed = 1,        // a frame failed, a file could not be read or written, or the plug-in refused
    kExitUsage = 2,         // an option or argument is wrong; nothing was touched
    kExitInterrupted = 130  // 128 + the signal that stopped the run: 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP;
                            // finished frames stay, nothing partial is left
};

// Options every image command shares.
struct ImageCommandOptions {
    std::string output;
    std::optional<std::string> frames;
    std::optional<std::string> frameOffset;
    std::optional<std::string> chunk;  // farm tasks: frames per task, and which task
    std::optional<std::string> task;
    std::optional<std::string> log;
    std::optional<std::string> jobs;
    bool skipExisting = false;
    bool overwrite = false;
    bool quiet = false;
    std::optional<std::string> depth;
    std::optional<std::string> compression;
    std::optional<std::string> matte;
    std::optional<std::string> preview;
    std::optional<std::string> format;  // of "-", standard input or output
    bool premultiply = false;
    std::optional<std::string> pick;
    std::optional<std::string> plugin;
    // Video files: the output's codec, how a variable frame rate is taken, the rate of a video
    // made from images, and whether Ctrl-C keeps the frames done so far.
    std::optional<std::string> codec;
    std::optional<std::string> vfr;
    std::optional<std::string> fps;
    bool noPartial = false;
};

// The matte refinement stage's options, as given (refine/RefineSettings.h is what they become).
struct RefineOptions {
    bool refine = false;  // --refine: the benchmark's defaults for the stages below
    std::optional<std::string> softness;
    std::optional<std::string> screenLight;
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

struct FarmPlanOptions {
    std::string frames;
    std::string chunk;
    std::optional<std::string> task;
};
int RunFarmPlanCommand(const FarmPlanOptions& options);

// The project's version, from the build (CMake's project version).
inline constexpr const char* kTarnwickVersion = TARNWICK_VERSION;
// "plug-in: /usr/lib/tarnwick-1/Tarnwick.dlv (host interface 3000.7.0, LibVersion 0x0bb80700)", or
// why the module cannot be loaded.
std::string PluginVersionText(const std::optional<std::string>& plugin = std::nullopt);

}  // namespace tarnwick_cli
