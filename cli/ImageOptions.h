// The options every image run shares, as the command line gives them: text, which JobOptions.h
// parses into the engine's job (job/Job.h).
#pragma once

#include <optional>
#include <string>

namespace tarnwick_cli {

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
    // Colour management (engine/colour/ColourStage.h).
    bool colorManaged = false;
    std::optional<std::string> colorspace;
    std::optional<std::string> outputColorspace;
    std::optional<std::string> ocio;
    std::optional<std::string> keySpace;
};

}  // namespace tarnwick_cli
