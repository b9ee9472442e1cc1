// A run as values: what a front end asks the engine to do, built once before any file is touched
// and checked by CheckJob. A front end builds one by parsing its own input with the notation
// parsers (notation/Notation.h, notation/FarmTask.h), each error naming the option or keyword it
// came from: the command line does so from its options (cli/JobOptions.h), and the Python
// module parses its keyword arguments with the same parsers. PrepareJob
// (pipeline/RunPreparation.h) then plans and checks the job's frames and files.
//
// Still as given, in `given`: the names of the outputs (a pattern is only known once the frames
// are), and the video and colour options, which their own stages read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notation/Notation.h"
#include "pipeline/OutputAlpha.h"
#include "pipeline/RunOptions.h"
#include "plugin_host/EffectSettings.h"
#include "plugin_host/FilterBlock.h"

namespace tarnwick_engine {

// An input as the command names it ("IN", "FG", "BG") and as given (a file, a pattern or "-").
struct JobInput {
    std::string label;
    std::string text;
};

struct Job {
    std::string command;  // "key", "composite", "effect": names the run in every message
    std::vector<JobInput> inputs;
    ImageCommandOptions given;

    // Image runs: --frames, already cut to the farm task's chunk when one is given. A video run
    // reads --frames against its clips (given.frames).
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
};

// What is wrong with the job as a whole (values that contradict or need each other), as the
// message a user sees; empty when it may be prepared. Every problem it names is a usage error.
// Each value was checked by its parser when the job was built.
std::optional<std::string> CheckJob(const Job& job);

// The farm options' own rules, in the order they are said: a video run is one task, --chunk
// and --task need each other and --frames. CheckJob includes them; a builder calls them before
// parsing --chunk and --task, so that a missing option is said before a malformed one.
std::optional<std::string> FarmProblem(bool video, bool chunk, bool task, bool frames);

}  // namespace tarnwick_engine
