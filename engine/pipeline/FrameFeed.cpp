#include "pipeline/FrameFeed.h"

#include "pipeline/FrameRun.h"

namespace tarnwick_engine {

std::optional<FedFrame> FrameList::Next() {
    if (next_ >= frames_.size()) return std::nullopt;
    const std::size_t k = next_++;
    return FedFrame{&frames_[k], k};
}

std::size_t FrameList::Count() const { return frames_.size(); }

}  // namespace tarnwick_engine
