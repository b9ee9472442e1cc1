// Where a run's frames come from: one source per input (IN, or FG and BG of a composite). An
// image sequence or a still is read on the frame's worker; a video is decoded in order ahead of
// the workers and converted on them (video/VideoSources.h). Anything that can hand a frame's
// pixels over as a bitmap can be a source: an array of a script's, the viewer's frame.
#pragma once

#include <cstddef>
#include <string>

#include "frames/SourceImages.h"
#include "outputs/ImageFiles.h"
#include "pipeline/PipelineFrame.h"

namespace tarnwick_engine {

struct Worker;

class InputSource {
public:
    virtual ~InputSource() = default;
    // On the run's reading thread, the frames in order, before a worker takes the frame: what
    // must be read in order, into frame.fetched[k]. An error fails the frame and ends the reading
    // there (a damaged clip cannot be read past). Most sources read nothing ahead.
    virtual std::string Fetch(PipelineFrame& frame, std::size_t k) {
        (void)frame;
        (void)k;
        return {};
    }
    // Whether Fetch reads anything: the run then reads ahead on a thread of its own.
    virtual bool ReadsAhead() const { return false; }
    // On the frame's worker: input k's image for the frame, in frame.own[k] or shared, and
    // frame.images[k] pointing at it. `keyed` is set for the input the pass keys in place, which
    // must be the frame's own. An error fails this frame alone.
    virtual std::string Load(PipelineFrame& frame, std::size_t k, bool keyed, Worker& worker) = 0;
    // The bytes of one frame's bitmap (8 a pixel), as far as known before the run; 0 when not.
    virtual std::size_t FrameBytes() const = 0;
    // Whether input k of the frame is a file of the frame's own that the pass may read a band of
    // rows at a time as it goes (StreamedFrame.h) instead of its being loaded whole.
    virtual bool StreamsRows(const PipelineFrame& frame, std::size_t k) const {
        (void)frame;
        (void)k;
        return false;
    }
    // A still every frame shares, decoded once and held whole, whose rows a streamed frame may
    // read in place of input k's file; null when input k is not one (or cannot be read: Load
    // then says why).
    virtual const LoadedImage* StreamedStill(const PipelineFrame& frame, std::size_t k) {
        (void)frame;
        (void)k;
        return nullptr;
    }
};

// An image file per frame (a sequence, or a single image), or a still every frame shares,
// decoded once and copied for a pass that keys it. The first frame's image may have been read
// before the run (to check it): it is taken from `first` instead of being read again.
class ImageFileInput : public InputSource {
public:
    // `firstFile` is the first frame's file, whose header sizes the run's memory bound.
    ImageFileInput(ReadOptions reading, StillImage& still, FirstFrameInputs& first, std::string firstFile);
    std::string Load(PipelineFrame& frame, std::size_t k, bool keyed, Worker& worker) override;
    std::size_t FrameBytes() const override { return bytes_; }
    bool StreamsRows(const PipelineFrame& frame, std::size_t k) const override;
    const LoadedImage* StreamedStill(const PipelineFrame& frame, std::size_t k) override;

private:
    ReadOptions reading_;
    StillImage& still_;
    FirstFrameInputs& first_;
    std::size_t bytes_ = 0;
};

}  // namespace tarnwick_engine
