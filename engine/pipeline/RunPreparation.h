// What the image commands share: checking their common options, planning and checking their
// frames, picking a key colour from a pixel, and the run's summary and exit code.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "colour/ColourStage.h"
#include "job/Job.h"
#include "notation/Notation.h"
#include "outputs/FrameLog.h"
#include "outputs/StandardStreams.h"
#include "pipeline/ExitCode.h"
#include "pipeline/FrameRun.h"
#include "pipeline/OutputAlpha.h"
#include "plugin_host/ProgressReport.h"

namespace tarnwick_engine {

struct PreparedRun {
    std::vector<FrameFiles> frames;
    OutputOptions output;
    int jobs = 1;
    std::size_t skipped = 0;
    bool sequence = false;            // the frames of a pattern run: given with --frames, or found
    std::optional<long long> task;    // --task, resolved
    std::unique_ptr<FrameLog> log;    // --log
    std::optional<PixelPos> pick;
    std::string pickSource;  // the first frame's image being keyed
    bool quiet = false;
    // Where the run's progress goes, as the front end shows it (null: nothing drawn, failures
    // on stderr); set before PrepareJob, which reports its look at the files there too.
    ProgressReport* progress = nullptr;
    AlphaNeed alphaNeed = AlphaNeed::Always;  // of the main output
    std::string pluginPath;
    std::chrono::steady_clock::time_point started;
    // Float samples of the inputs clamped to 0..1 on the way into the 16-bit bitmaps.
    std::atomic<std::uint64_t> clamped{0};
    bool clampedReachOutput = true;  // false when the outputs keep the inputs' own samples
    // Standard input and output ("-") as the temporary files the run reads and writes.
    std::shared_ptr<StandardStreams> streams;
    // The frames found from the input's pattern when no --frames was given ("1-240"), for the summary.
    std::string framesFound;
    // The OpenEXR output (as given) whose straight alpha is noted once the run has written it.
    std::string straightAlphaOutput;
    // A run with video files (VideoRun.h), and the frame --pick reads.
    std::shared_ptr<struct VideoPlan> video;
    long long pickFrame = 0;
    // The conversions of a colour-managed run, also in output.colour.
    std::shared_ptr<const ColourStage> colour;
    // A run of frames held in memory (Job::HoldsFrames): each input's source and the output's
    // sink, in place of files.
    std::vector<std::shared_ptr<InputSource>> heldInputs;
    std::shared_ptr<FrameSink> heldOutput;
    // Whether the passes count the keyed pixels: not for a run that shows no summary.
    bool countKeyed = true;
};

// How a command's frames read their inputs.
ReadOptions InputReading(PreparedRun& run);

// Plans and checks the job's frames and files (the job itself by CheckJob first): prints what
// is wrong and answers kExitUsage (options) or kExitFailed (files); kExitOk when the run may
// start. The main output that must carry alpha (job.alpha, OutputAlpha.h) and cannot is refused.
int PrepareJob(const Job& job, PreparedRun* run);

// A job whose frames are held in memory, checked by CheckJob and planned as its one frame:
// nothing is printed and no file is looked at. The problem, a usage error, as the message a user
// sees; empty when it may run. PrepareJob prepares such a job so too.
std::optional<std::string> PrepareHeldJob(const Job& job, PreparedRun* run);

// Opens --log (when given) as the run's log, once the run is going to start, and logs the frames
// of `planned` that --skip-existing left out as skipped. False with *error when it cannot be
// opened.
bool OpenRunLog(const std::optional<std::string>& log, const std::vector<FrameFiles>& planned, PreparedRun* run,
                std::string* error);

// The pixels a key is chosen from (--pick, --pick X,Y:R, --auto-key): frame `frame` of a video,
// or the image at `path` in the space the plug-in keys in. Empty with *error naming the file.
struct KeyPicture {
    int width = 0, height = 0;
    const BMM_Color_64* pixels = nullptr;
    std::unique_ptr<Bitmap> image;        // an image's pixels
    std::vector<BMM_Color_64> clipFrame;  // or a clip's frame
};
std::optional<KeyPicture> ReadKeyPicture(const std::string& path, long long frame, const ColourStage* colour,
                                         std::string* error);

// "--pick X,Y: outside PATH (W x H)", for a pick position beyond a picture.
std::string PickOutside(PixelPos at, const std::string& path, const KeyPicture& picture);

// The 16-bit pixel at the pick position of `path`, as the dialog's swatch would show it: each
// channel's high byte (of frame `frame`, for a video). Empty with *error and *exitCode: kExitUsage
// for a position outside the image, kExitFailed when the file cannot be read.
std::optional<Rgb8> PickColor(const std::string& path, PixelPos at, std::string* error, int* exitCode,
                              long long frame = 0, const ColourStage* colour = nullptr);

// "tarnwick key: 240 frames, 497664000 pixels, 61.2% keyed, 14.2 s" (unless quiet), the
// warnings the run calls for (nothing keyed: `keySettings` says what the key was), and the exit
// code the totals call for.
int FinishRun(const std::string& command, const PreparedRun& run, const RunTotals& totals,
              const std::string& keySettings);

// "tarnwick <command>: <message>" on stderr.
void PrintError(const std::string& command, const std::string& message);

}  // namespace tarnwick_engine
