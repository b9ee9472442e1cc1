// The garbage and holdout masks a frame's refinement uses, made from the settings: rectangles
// made at the frame's size, mask files read (their alpha, or their luminance when they have
// none), a frame pattern's file for the frame's number. The command line and the viewer read
// them alike, so both refine a frame with the same weights.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "refine/RefineStage.h"

namespace tarnwick_engine {

// The file a mask names for frame `frame`: a frame pattern's file, or the file itself.
std::string MaskFileFor(const std::string& file, long long frame);

// Whether a mask is a frame pattern (read again for each frame).
bool IsMaskSequence(const tarnwick_refine::RefineSettings& s);

// The masks of frame `frame` of width x height. False with *error naming the option
// ("--garbage mask ..."), the mask file and what is wrong.
bool LoadFrameMasks(const tarnwick_refine::RefineSettings& s, int width, int height, long long frame,
                    tarnwick_refine::FrameMasks* masks, std::string* error);

// The garbage and holdout masks of a run. Rectangles and still mask files are made or read once,
// for the first frame's size, and a frame of another size fails alone; a mask sequence is read
// frame by frame.
class RunMasks {
public:
    explicit RunMasks(const tarnwick_refine::RefineSettings& s);
    // Masks a front end made itself for frames of width x height (a script's arrays), used as
    // they are for every frame; nothing is read.
    RunMasks(const tarnwick_refine::RefineSettings& s, tarnwick_refine::FrameMasks given, int width, int height);
    // The masks of one frame; null with *error.
    std::shared_ptr<const tarnwick_refine::FrameMasks> Get(int width, int height, long long frame,
                                                           std::string* error);

private:
    const tarnwick_refine::RefineSettings& settings_;
    bool perFrame_ = false;  // a mask is a frame pattern
    std::mutex mutex_;
    bool tried_ = false;
    int width_ = 0, height_ = 0;
    std::shared_ptr<const tarnwick_refine::FrameMasks> masks_;
    std::string error_;
};

}  // namespace tarnwick_engine
