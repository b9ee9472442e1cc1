// A clip as a run's source (pipeline/Sources.h): its frames decoded in order on the reading
// thread, ahead of the workers, and converted into bitmaps on them.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "pipeline/Sources.h"
#include "video/VideoPlan.h"

namespace tarnwick_engine {

class VideoClipInput : public InputSource {
public:
    VideoClipInput(const TwVideoApi& api, const VideoInput& clip) : api_(api), clip_(clip) {}
    ~VideoClipInput() override;
    bool ReadsAhead() const override { return true; }
    std::string Fetch(PipelineFrame& frame, std::size_t k) override;
    std::string Load(PipelineFrame& frame, std::size_t k, bool keyed, Worker& worker) override;
    std::size_t FrameBytes() const override {
        return std::size_t(clip_.info.width) * std::size_t(clip_.info.height) * 8;
    }

private:
    TwVideoConverter* ConverterFor(int slot);
    const TwVideoApi& api_;
    const VideoInput& clip_;
    std::mutex mutex_;
    std::vector<TwVideoConverter*> converters_;  // one per worker slot
};

}  // namespace tarnwick_engine
