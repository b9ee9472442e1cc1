#include "viewer/PlayheadFeed.h"

#include <algorithm>

namespace tarnwick_desktop {

PlayheadFeed::PlayheadFeed(std::vector<tarnwick_engine::FrameFiles> frames, PlayOrder order, std::int64_t first,
                           int lead)
    : frames_(std::move(frames)), order_(order), lead_(std::max(1, lead)), head_(first), next_(first) {}

std::optional<tarnwick_engine::FedFrame> PlayheadFeed::Next() {
    std::unique_lock lock(mutex_);
    // A frame due more than `lead` steps from now waits until the play head comes nearer.
    moved_.wait(lock, [&] { return stopped_ || next_ < head_ + lead_; });
    if (stopped_ || frames_.empty()) return std::nullopt;
    // The play head went past frames not handed out yet: those are too late already.
    next_ = std::max(next_, head_);
    if (order_.Ended(next_)) return std::nullopt;
    const std::int64_t step = next_++;
    steps_.push_back(step);
    // Only the steps of frames still in flight are asked for: a bounded record of the latest.
    while (steps_.size() > 256) {
        steps_.pop_front();
        ++firstSeq_;
    }
    const auto index = static_cast<std::size_t>(order_.At(step));
    return tarnwick_engine::FedFrame{&frames_[std::min(index, frames_.size() - 1)], index};
}

void PlayheadFeed::SetHead(std::int64_t step) {
    {
        std::lock_guard lock(mutex_);
        head_ = std::max(head_, step);
    }
    moved_.notify_all();
}

void PlayheadFeed::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    moved_.notify_all();
}

std::int64_t PlayheadFeed::StepOf(std::size_t seq) const {
    std::lock_guard lock(mutex_);
    if (seq < firstSeq_ || seq - firstSeq_ >= steps_.size()) return -1;
    return steps_[seq - firstSeq_];
}

}  // namespace tarnwick_desktop
