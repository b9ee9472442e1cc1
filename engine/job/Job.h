// A run as values: what a front end asks the engine to do, built once before any file is touched
// and checked by CheckJob. A front end builds one by parsing its own input with the notation
// parsers (notation/Notation.h, notation/FarmTask.h), each error naming the option or keyword it
// came from: the command line does so from its options (cli/JobOptions.h), and the Python
// module parses its keyword arguments with the same parsers. PrepareJob
// (pipeline/RunPreparation.h) then plans and checks the job's frames and files.
//
// An input and the main output may instead be frames held in memory (a script's arrays, the
// viewer's frame): the front end gives the source or sink that holds them (pipeline/Sources.h,
// pipeline/Sinks.h), and the job keeps their labels and names for its messages.
//
// Names stay names: the outputs (a pattern is only known once the frames are), the colour spaces
// (only the config knows them), and a video run's --frames, whose timecodes only its clip can
// turn into frame numbers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "colour/ColourChoices.h"
#include "notation/Notation.h"
#include "pipeline/OutputAlpha.h"
#include "plugin_host/EffectSettings.h"
#include "plugin_host/FilterBlock.h"

namespace tarnwick_video {
struct VideoCodec;
}

namespace tarnwick_engine {

class InputSource;
class FrameSink;

// An input as the command names it ("IN", "FG", "BG") and as given (a file, a pattern or "-"),
// or, with `held`, a frame held in memory that `text` names ("image", "fg").
struct JobInput {
    std::string label;
    std::string text;
    std::shared_ptr<InputSource> held = nullptr;
};

// The outputs as named: files, patterns, or "-" (standard output, in the format `streamFormat`
// names; standard input's too).
struct JobOutputs {
    std::string main;  // -o
    std::optional<std::string> matte;
    std::optional<std::string> preview;
    std::optional<std::string> streamFormat;
    // The main output held in memory (named by `main`): every frame's result is given to it.
    std::shared_ptr<FrameSink> held = nullptr;
};

// A run with video files: the output's codec, the rate of a video made from images, how a
// variable frame rate is taken, and whether an interrupt keeps the frames done so far.
struct VideoChoices {
    std::optional<std::string> codecName;                  // --codec as given, for messages
    const tarnwick_video::VideoCodec* codec = nullptr;    // what it names
    std::optional<FrameRate> fps;
    bool keepVariableRate = false;  // --vfr keep
    bool noPartial = false;
    std::optional<std::string> frames;  // --frames, read against the clips (frame numbers or timecodes)
};

struct Job {
    std::string command;  // "key", "composite", "effect": names the run in every message
    std::vector<JobInput> inputs;
    JobOutputs outputs;
    std::optional<std::string> plugin;  // --plugin: the module to load instead of the one found
    VideoChoices video;
    ColourChoices colour;

    // Image runs: --frames, already cut to the farm task's chunk when one is given. A video run
    // reads --frames against its clips (video.frames).
    std::optional<std::vector<long long>> frames;
    std::optional<long long> chunk;  // frames per farm task
    std::optional<long long> task;   // which task (from 1), resolved from "auto" too
    std::optional<int> jobs;         // empty: the usable cores
    std::optional<Depth> depth;
    std::optional<Compression> compression;
    std::optional<PixelPos> pick;
    int pickRadius = 0;                   // --pick X,Y:R averages a square of 2R+1 pixels
    std::optional<long long> frameOffset;  // image sequences: added to each output frame's number
    bool skipExisting = false;
    bool overwrite = false;
    bool premultiply = false;
    bool quiet = false;
    std::optional<std::string> log;

    // The key, as parsed: the filter's settings (key and composite) or the effect's values. A
    // colour taken with --pick or --auto-key replaces the key once the first frame is known.
    std::optional<FilterKeySettings> filterKey;
    std::optional<EffectOptionValues> effectKey;

    // Further files the command writes (--save-config, --save-scene).
    std::vector<std::string> extraOutputs;
    // The command changes only the alpha, so its outputs can keep a float input's own samples.
    bool keepsColour = false;
    AlphaNeed alpha = AlphaNeed::Always;  // of the main output

    // Settings of stages after the plug-in's pass that the engine carries without reading
    // (matte refinement); the stage that runs them knows their type.
    std::shared_ptr<const void> refinement;

    // The inputs as the frame planning takes them.
    std::vector<std::pair<std::string, std::string>> LabelledInputs() const;
    bool IsVideo() const;
    // Whether an input or the main output is held in memory.
    bool HoldsFrames() const;
};

// What is wrong with the job as a whole (values that contradict or need each other), as the
// message a user sees; empty when it may be prepared. Every problem it names is a usage error.
// Each value was checked by its parser when the job was built.
std::optional<std::string> CheckJob(const Job& job);

// The rules of a job whose frames are held in memory, in the order they are said: its inputs
// and its output all held, one frame, and none of the options that name or shape files. CheckJob
// includes them.
std::optional<std::string> HeldFramesProblem(const Job& job);

// The farm options' own rules, in the order they are said: a video run is one task, --chunk
// and --task need each other and --frames. CheckJob includes them; a builder calls them before
// parsing --chunk and --task, so that a missing option is said before a malformed one.
std::optional<std::string> FarmProblem(bool video, bool chunk, bool task, bool frames);

// The video options' own rules, in the order they are said: options for video files in a run
// without any, outputs all video or all images, and the image outputs' options (--depth,
// --compression, --skip-existing, --frame-offset) refused for a video output. CheckJob includes
// them; a builder calls them before parsing the video options' values. `codecName` is --codec
// as given.
struct VideoOptionsGiven {
    std::optional<std::string> codecName;
    bool fps = false, vfr = false, noPartial = false;
    bool depth = false, compression = false, frameOffset = false;
};
std::optional<std::string> VideoProblem(const Job& job, const VideoOptionsGiven& given);

}  // namespace tarnwick_engine
