// The frames the viewer shows: one image, or a frame pattern ("plate.####.exr") with the frames
// given by --frames or, without it, those found on disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "notation/FramePattern.h"

namespace tarnwick_desktop {

struct FrameList {
    tarnwick_engine::FramePattern pattern;
    std::vector<long long> frames;  // a single image is frame 0

    bool IsSequence() const { return pattern.isSequence; }
    std::string FileOf(std::size_t index) const { return pattern.FileFor(frames.at(index)); }
};

// Empty, with a message naming the option or file in *error, when the input names no frame.
std::optional<FrameList> FindFrames(const std::string& input, const std::optional<std::string>& framesOption,
                                    std::string* error);

}  // namespace tarnwick_desktop
