#include "pipeline/OrderedSink.h"

namespace tarnwick_engine {

bool OrderedFrames::WaitForRoom() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return inFlight_ < limit_ || stop_; });
    if (stop_) return false;
    ++inFlight_;
    return true;
}

void OrderedFrames::ToWorkers(std::unique_ptr<PipelineFrame> frame) {
    std::lock_guard<std::mutex> lock(m_);
    ++dispatched_;
    work_.push_back(std::move(frame));
    cv_.notify_all();
}

void OrderedFrames::GiveBack() {
    std::lock_guard<std::mutex> lock(m_);
    --inFlight_;
    cv_.notify_all();
}

void OrderedFrames::Finished(std::unique_ptr<PipelineFrame> frame, bool holdsMemory) {
    std::lock_guard<std::mutex> lock(m_);
    if (frame->seq >= dispatched_) ++dispatched_;  // one the reading thread could not read
    if (!holdsMemory) --inFlight_;
    frame->holdsPlace = holdsMemory;
    const std::size_t seq = frame->seq;
    finished_[seq] = std::move(frame);
    cv_.notify_all();
}

void OrderedFrames::ReadingDone() {
    std::lock_guard<std::mutex> lock(m_);
    readingDone_ = true;
    cv_.notify_all();
}

std::unique_ptr<PipelineFrame> OrderedFrames::NextWork() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return !work_.empty() || readingDone_; });
    if (work_.empty()) return nullptr;
    auto frame = std::move(work_.front());
    work_.pop_front();
    return frame;
}

std::unique_ptr<PipelineFrame> OrderedFrames::NextInOrder() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return finished_.count(next_) || (readingDone_ && next_ >= dispatched_); });
    auto it = finished_.find(next_);
    if (it == finished_.end()) return nullptr;
    auto frame = std::move(it->second);
    finished_.erase(it);
    ++next_;
    cv_.notify_all();
    return frame;
}

void OrderedFrames::Written(const PipelineFrame& frame) {
    if (!frame.holdsPlace) return;
    std::lock_guard<std::mutex> lock(m_);
    --inFlight_;
    cv_.notify_all();
}

void OrderedFrames::Stop() {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
    cv_.notify_all();
}

bool OrderedFrames::Stopping() {
    std::lock_guard<std::mutex> lock(m_);
    return stop_;
}

}  // namespace tarnwick_engine
