// Runs whose inputs or outputs are video files. Frames flow through a pipeline: one thread
// decodes every video input in presentation order, the workers turn frames into bitmaps, run
// the plug-in's pass on them and convert the results for the encoders, and the calling thread
// writes them to each video output in order. At most a fixed number of frames is in flight, so
// memory stays bounded whatever the length of the clip.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "notation/Notation.h"
#include "pipeline/ExitCode.h"
#include "pipeline/FrameRun.h"
#include "pipeline/RunOptions.h"

namespace tarnwick_engine {

struct PreparedRun;
struct VideoPlan;

// Whether any of the command's inputs or outputs names a video file.
bool NamesVideo(const std::vector<std::pair<std::string, std::string>>& inputs, const ImageCommandOptions& options);

// Plans and checks a run with video, as PrepareJob does for images (its options other
// than the frames are already in *run). Prints what is wrong; answers an exit code.
int PrepareVideoRun(const std::string& command, const ImageCommandOptions& options,
                    const std::vector<std::pair<std::string, std::string>>& inputs,
                    const std::vector<std::string>& extraOutputs, PreparedRun* run);

// The work of one frame: `source` is keyed in place (for composite it is BG, and `foreground`
// FG); `frame` is the frame's number.
using BitmapWork = std::function<FrameOutcome(long long frame, Bitmap& source, const Bitmap* foreground, Worker&)>;

RunTotals RunVideoFrames(PreparedRun& run, const BitmapWork& work);

// The pixel at `at` of frame `frame` of a video, as PickColor gives it for an image.
std::optional<Rgb8> PickVideoColor(const std::string& path, long long frame, PixelPos at, std::string* error,
                                   int* exitCode);

}  // namespace tarnwick_engine
