#include "viewer/FrameCache.h"

#include <algorithm>
#include <unistd.h>

namespace tarnwick_desktop {

std::size_t FrameCache::DefaultBound() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return std::size_t(2) << 30;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(size) / 4;
}

FrameCache::FrameCache(std::size_t bound, int readers) : bound_(bound ? bound : DefaultBound()) {
    for (int i = 0; i < readers; ++i) readers_.emplace_back([this] { Readers(); });
}

FrameCache::~FrameCache() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ahead_.clear();
    }
    changed_.notify_all();
    for (auto& t : readers_) t.join();
}

std::shared_ptr<const DecodedFrame> FrameCache::Read(const FrameRef& ref) {
    auto frame = std::make_shared<DecodedFrame>();
    tarnwick_engine::ReadOptions options;
    options.keepStored = true;  // the readout shows half and float samples as stored
    options.keepExtra = false;
    if (!ref.source) {
        frame->error = "no frame to read";
        return frame;
    }
    auto loaded = ref.source->Read(ref.index, options, &frame->error);
    if (!loaded) return frame;
    frame->bytes = static_cast<std::size_t>(loaded->bitmap->Width()) * loaded->bitmap->Height() * sizeof(BMM_Color_64);
    if (const auto& s = loaded->origin.stored)
        frame->bytes += static_cast<std::size_t>(s->width) * s->height * s->Stride() * s->SampleBytes();
    frame->bitmap = std::shared_ptr<const Bitmap>(std::move(loaded->bitmap));
    frame->origin = std::make_shared<const tarnwick_engine::ImageOrigin>(std::move(loaded->origin));
    return frame;
}

void FrameCache::Touch(const std::string& file) {
    auto at = std::find(recent_.begin(), recent_.end(), file);
    if (at != recent_.end()) recent_.splice(recent_.begin(), recent_, at);
}

void FrameCache::Keep(const std::string& file, std::shared_ptr<const DecodedFrame> frame) {
    if (!frame->bitmap || frame->bytes > bound_ || kept_.count(file)) return;
    while (bytes_ + frame->bytes > bound_ && !recent_.empty()) {
        const std::string oldest = recent_.back();
        recent_.pop_back();
        bytes_ -= kept_[oldest]->bytes;
        kept_.erase(oldest);
        ++evictions_;
    }
    bytes_ += frame->bytes;
    kept_.emplace(file, std::move(frame));
    recent_.push_front(file);
}

std::shared_ptr<const DecodedFrame> FrameCache::Get(const FrameRef& ref) {
    const std::string file = ref.Name();
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !reading_.count(file); });  // a reader has it in hand
        if (auto it = kept_.find(file); it != kept_.end()) {
            Touch(file);
            return it->second;
        }
        reading_.insert(file);
    }
    auto frame = Read(ref);
    {
        std::lock_guard lock(mutex_);
        reading_.erase(file);
        Keep(file, frame);
    }
    changed_.notify_all();
    return frame;
}

void FrameCache::ReadAhead(std::vector<FrameRef> frames) {
    std::deque<std::pair<std::string, FrameRef>> ahead;
    for (FrameRef& f : frames) ahead.emplace_back(f.Name(), std::move(f));
    {
        std::lock_guard lock(mutex_);
        ahead_ = std::move(ahead);
    }
    changed_.notify_all();
}

void FrameCache::Readers() {
    for (;;) {
        std::string file;
        FrameRef ref;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !ahead_.empty(); });
            if (stopping_) return;
            file = std::move(ahead_.front().first);
            ref = std::move(ahead_.front().second);
            ahead_.pop_front();
            if (kept_.count(file) || reading_.count(file)) continue;
            // Reading ahead never pushes out more than it brings: not once the bound is reached.
            if (bytes_ >= bound_) continue;
            reading_.insert(file);
        }
        auto frame = Read(ref);
        {
            std::lock_guard lock(mutex_);
            reading_.erase(file);
            Keep(file, frame);
        }
        changed_.notify_all();
    }
}

bool FrameCache::Holds(const FrameRef& frame) const {
    const std::string file = frame.Name();
    std::lock_guard lock(mutex_);
    return kept_.count(file) != 0;
}

std::size_t FrameCache::Bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t FrameCache::Frames() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

std::uint64_t FrameCache::Evictions() const {
    std::lock_guard lock(mutex_);
    return evictions_;
}

}  // namespace tarnwick_desktop
