// A source of frames for whatever shows or plays them (the viewer's playback): the frames of an
// image sequence (or one image), or of a video clip, each decoded on request, by index, from
// any thread. What a frame costs to get differs (a file read, a decoder's seek), not how it is
// asked for: a reader of frames knows neither files nor decoders.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notation/FramePattern.h"
#include "outputs/ImageFiles.h"

namespace tarnwick_engine {

class FrameSource {
public:
    virtual ~FrameSource() = default;

    virtual std::size_t Count() const = 0;
    // The frame's number: a sequence's own (plate.0007.exr: 7), a clip's index from 0.
    virtual long long Number(std::size_t index) const = 0;
    // Frames a second the source states; 0 when it states none (image files).
    virtual double Rate() const = 0;
    // The frame's name in messages and caches, unique within the source: its file, or the
    // clip's name and the frame's number.
    virtual std::string Name(std::size_t index) const = 0;
    // The file the frame comes from: its image, or the clip.
    virtual std::string File(std::size_t index) const = 0;
    // The frame decoded; empty with *error naming the file (and the clip's frame) when it
    // cannot be. Safe to call from several threads at once.
    virtual std::optional<LoadedImage> Read(std::size_t index, const ReadOptions& options, std::string* error) = 0;
    // The timecode the source states for the frame (HH:MM:SS:FF), "" when it states none.
    virtual std::string Timecode(std::size_t) const { return {}; }
    // The index of a typed timecode, for a source that states timecodes; empty with *error
    // when it is none of the source's frames (or the source states no timecode: *error empty).
    virtual std::optional<std::size_t> IndexOfTimecode(const std::string&, std::string* error) const {
        error->clear();
        return std::nullopt;
    }
    // Whether reading the frames in order is much cheaper than in any other (a decoder that
    // seeks to go back): readers then ask for them in order, one at a time.
    virtual bool Sequential() const { return false; }
};

// The frames `frames` of `pattern` (a single image: frame 0 of a pattern that is no sequence),
// read from their files as every run reads them.
std::unique_ptr<FrameSource> ImageFrames(FramePattern pattern, std::vector<long long> frames);

}  // namespace tarnwick_engine
