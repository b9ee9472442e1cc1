// The frames the viewer shows: one image, a frame pattern ("plate.####.exr") with the frames
// given by --frames or, without it, those found on disk, or a video clip's frames (all of them,
// or those --frames gives). They are read through the engine's frame source.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frames/FrameSource.h"
#include "notation/FramePattern.h"

namespace tarnwick_desktop {

struct FrameList {
    tarnwick_engine::FramePattern pattern;  // the images' (a clip: its file, as no sequence)
    std::vector<long long> frames;  // frame numbers; a single image is frame 0, a clip's from 0
    // Where the frames come from; frames[i] is the source's frame at sourceIndex[i].
    std::shared_ptr<tarnwick_engine::FrameSource> source;
    std::vector<std::size_t> sourceIndex;
    bool clip = false;

    bool IsSequence() const { return pattern.isSequence || clip; }
    bool IsClip() const { return clip; }
    // The frame's name (its file; a clip's name and the frame's number), unique in the list.
    std::string FileOf(std::size_t index) const { return source->Name(sourceIndex.at(index)); }
    // The file tarnwick reads the frame from: its image, or the clip.
    std::string InputOf(std::size_t index) const { return source->File(sourceIndex.at(index)); }
};

// Empty, with a message naming the option or file in *error, when the input names no frame.
// A video clip (by its extension, as tarnwick reads clips) opens the video module.
std::optional<FrameList> FindFrames(const std::string& input, const std::optional<std::string>& framesOption,
                                    std::string* error);

}  // namespace tarnwick_desktop
