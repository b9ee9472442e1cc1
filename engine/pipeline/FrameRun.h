// Running a command over its frames: which files each frame reads and writes, the checks made
// before any work starts (inputs exist, outputs may be written), the workers that run frames in
// parallel (each frame on its own plug-in instance), and the outputs each frame writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "frames/BitmapPool.h"
#include "notation/FramePattern.h"
#include "outputs/ImageFiles.h"
#include "pipeline/ExitCode.h"
#include "pipeline/FrameOutcome.h"
#include "pipeline/FrameStage.h"
#include "plugin_host/PluginHost.h"

namespace tarnwick_engine {

class ProgressReport;
class ScanProgress;

struct FrameFiles {
    long long frame = 0;
    std::vector<std::string> inputs;
    std::string output;
    std::optional<std::string> matte;
    std::optional<std::string> preview;
};

// The formats of a run's outputs, found once from the first frame's names.
struct OutputFormats {
    OutputFormat main;
    std::optional<OutputFormat> matte;
    std::optional<OutputFormat> preview;
};

// The formats of a run's outputs from its first frame's names, each checked against the depth
// and compression asked for. False with *error naming the output that cannot be written so.
bool FindOutputFormats(const FrameFiles& first, const WriteOptions& write, OutputFormats* formats,
                       std::string* error);

class ColourStage;

struct OutputOptions {
    WriteOptions write;
    std::shared_ptr<const ColourStage> colour;  // colour management, when asked for
    OutputFormats formats;
    bool premultiply = false;
    bool overwrite = false;
    bool skipExisting = false;
    // Work around the plug-in's pass on each frame, before its outputs are made (FrameStage.h).
    FrameStages stages;
    // The pass reads its frames whole (a refined composite), so none streams (StreamedFrame.h).
    bool wholeFrames = false;
};

// Everything a frame's work may use on its worker thread.
struct Worker {
    int slot = 0;
    ProgressReport* progress = nullptr;
    FilterHostWindow* window = nullptr;
    // The worker's frame memory, kept from frame to frame (null: each frame's is new).
    BitmapPool* pool = nullptr;
    // False where no summary is shown (a script's arrays): the passes leave the keyed pixels
    // uncounted, which costs a third of the filter's pass.
    bool countKeyed = true;
    // The run's own stop (PipelineSettings::stop), which the passes' abort queries answer
    // besides an interrupt; null when the run has none.
    const std::atomic<bool>* stop = nullptr;
};

// How a pass watched by `monitor` ended: interrupted, or failed before writing its last row
// ("the filter stopped after 3 of 10 rows"); empty when it wrote every row. `who` names the
// pass ("the filter", "the effect").
std::optional<FrameOutcome> PassEndedEarly(const PassMonitor& monitor, const std::string& who);

using FrameWork = std::function<FrameOutcome(const FrameFiles&, Worker&)>;

// The frames of a command. `inputs` and the outputs are patterns; `frames` empty means a single
// run of files that are not patterns. Output patterns are filled in with frame + outputOffset.
// Empty with *error on inconsistent patterns.
std::optional<std::vector<FrameFiles>> PlanFrames(const std::vector<std::pair<std::string, std::string>>& inputs,
                                                  const std::string& output,
                                                  const std::optional<std::string>& matte,
                                                  const std::optional<std::string>& preview,
                                                  const std::vector<long long>& frames, std::string* error,
                                                  long long outputOffset = 0);

// Checks before any frame is read, each problem reported once however many frames share it:
// inputs exist and can be read; output folders exist and can be written; no two outputs are
// the same file; outputs do not exist (without --overwrite) and are not inputs (without
// --overwrite). With --skip-existing a frame is left out when every one of its outputs exists
// and is not empty (*skipped counts them); a frame only partly done runs again and replaces
// what it had left. `inputNames` are the inputs' labels and names as given ("IN",
// "plate.####.exr"). Answers kExitOk, kExitFailed (an input is missing or unreadable) or
// kExitUsage (the outputs cannot be written as asked), with every problem in *error.
int CheckFrames(std::vector<FrameFiles>& frames, const std::vector<std::pair<std::string, std::string>>& inputNames,
                const OutputOptions& options, const std::vector<std::string>& extraOutputs, std::size_t* skipped,
                std::string* error, ScanProgress* progress = nullptr);

struct RunTotals {
    std::size_t done = 0;
    std::size_t failed = 0;
    std::size_t interrupted = 0;
    std::size_t dropped = 0;  // given up by a sink that no longer wanted them (FrameSink::Wanted)
    std::size_t reached = 0;  // frames that came to the sink's turn, whatever their end
    std::uint64_t pixels = 0;
    std::uint64_t keyed = 0;
    std::vector<long long> failedFrames;
    std::vector<long long> unfinishedFrames;  // interrupted in flight, or never started
};

// Runs `work` on every frame with `jobs` workers, through the pipeline (Pipeline.h) with neither
// sources nor a sink: the work reads and writes what it needs. Failures are printed, and each
// frame is written to the run's log (FrameLog.h), in the frames' order.
RunTotals RunFrames(const std::vector<FrameFiles>& frames, int jobs, bool quiet, const FrameWork& work);

// Writes a frame's result (and matte and preview) through temporary files. The bitmap holds
// straight alpha; with premultiply it is premultiplied in place for the main output. The
// preview's pixels come from `pool` when one is given.
bool WriteFrameOutputs(Bitmap& result, const ImageOrigin& origin, const FrameFiles& files,
                       const OutputOptions& options, std::string* error, BitmapPool* pool = nullptr);

}  // namespace tarnwick_engine
