// Runs whose inputs or outputs are video files: planning and checking them before any frame.
// They run through the one pipeline (pipeline/Pipeline.h) with a clip as a source
// (VideoSources.h) and video files as the sink (VideoSink.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "notation/Notation.h"
#include "pipeline/ExitCode.h"
#include "pipeline/FrameRun.h"
#include "job/Job.h"

namespace tarnwick_engine {

struct PreparedRun;
struct VideoPlan;

// Whether any of the command's inputs or outputs names a video file.
bool NamesVideo(const std::vector<std::pair<std::string, std::string>>& inputs, const JobOutputs& outputs);

// Plans and checks a run with video, as PrepareJob does for images (the job's options other
// than the frames are already in *run; `outputs` and `inputs` are the job's with standard
// streams made files). Prints what is wrong; answers an exit code.
int PrepareVideoRun(const Job& job, const JobOutputs& outputs,
                    const std::vector<std::pair<std::string, std::string>>& inputs, PreparedRun* run);

// Frame `frame` of a video as 16-bit RGBA pixels, row by row, for choosing the key from it.
struct ClipPicture {
    int width = 0, height = 0;
    std::vector<BMM_Color_64> pixels;
};
std::optional<ClipPicture> ReadClipPicture(const std::string& path, long long frame, std::string* error);

}  // namespace tarnwick_engine
