// Running a command over its frames: which files each frame reads and writes, the checks made
// before any work starts (inputs exist, outputs may be written), the workers that run frames in
// parallel (each frame on its own plug-in instance), and the outputs each frame writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "FramePattern.h"
#include "ImageFiles.h"
#include "PluginHost.h"

namespace tarnwick_cli {

class Progress;

struct FrameFiles {
    long long frame = 0;
    std::vector<std::string> inputs;
    std::string output;
    std::optional<std::string> matte;
    std::optional<std::string> preview;
};

struct OutputOptions {
    WriteOptions write;
    bool premultiply = false;
    bool overwrite = false;
    bool skipExisting = false;
};

// Everything a frame's work may use on its worker thread.
struct Worker {
    int slot = 0;
    Progress* progress = nullptr;
    FilterHostWindow* window = nullptr;
};

struct FrameOutcome {
    enum Kind { Done, Failed, Interrupted } kind = Done;
    std::string error;
    std::uint64_t pixels = 0;
    std::uint64_t keyed = 0;
};

using FrameWork = std::function<FrameOutcome(const FrameFiles&, Worker&)>;

// The frames of a command. `inputs` and the outputs are patterns; `frames` empty means a single
// run of files that are not patterns. Empty with *error on inconsistent patterns.
std::optional<std::vector<FrameFiles>> PlanFrames(const std::vector<std::pair<std::string, std::string>>& inputs,
                                                  const std::string& output,
                                                  const std::optional<std::string>& matte,
                                                  const std::optional<std::string>& preview,
                                                  const std::vector<long long>& frames, std::string* error);

// Checks before any work: inputs exist, output folders exist, outputs do not exist (without
// --overwrite), no output is an input. Frames whose output exists are removed with
// --skip-existing; *skipped counts them. False with every problem found (up to a few) in *error.
bool CheckFrames(std::vector<FrameFiles>& frames, const OutputOptions& options,
                 const std::vector<std::string>& extraOutputs, std::size_t* skipped, std::string* error);

struct RunTotals {
    std::size_t done = 0;
    std::size_t failed = 0;
    std::size_t interrupted = 0;
    std::uint64_t pixels = 0;
    std::uint64_t keyed = 0;
};

// Runs `work` on every frame with `jobs` workers, stopping to hand out frames once interrupted.
// Failures are printed as they happen.
RunTotals RunFrames(const std::vector<FrameFiles>& frames, int jobs, bool quiet, const FrameWork& work);

// Writes a frame's result (and matte and preview) through temporary files. The bitmap holds
// straight alpha; with premultiply it is premultiplied in place for the main output.
bool WriteFrameOutputs(Bitmap& result, const ImageOrigin& origin, const FrameFiles& files,
                       const OutputOptions& options, std::string* error);

}  // namespace tarnwick_cli
