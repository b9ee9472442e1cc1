#include "frames/BitmapPool.h"

#include <algorithm>
#include <new>
#include <utility>

#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {

BitmapPool::BitmapPool() : state_(std::make_shared<State>()) {}

BitmapPool::~BitmapPool() {
    std::vector<PageBuffer> drop;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->open = false;
        drop = std::move(state_->kept);
        state_->kept.clear();
        state_->keptBytes = 0;
    }
}

PageBuffer BitmapPool::TakeBuffer(std::size_t bytes) {
    std::vector<PageBuffer> drop;  // unmapped outside the lock
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        State& s = *state_;
        auto same = std::find_if(s.kept.begin(), s.kept.end(), [&](const PageBuffer& b) { return b.size() == bytes; });
        if (same != s.kept.end()) {
            PageBuffer b = std::move(*same);
            s.kept.erase(same);
            s.keptBytes -= bytes;
            s.inUse += bytes;
            s.mostInUse = std::max(s.mostInUse, s.inUse);
            return b;
        }
        // A new buffer: kept ones go, oldest first, until what the pool holds with it fits in
        // the most it ever had in use (or in what is in use with it, if that is more).
        const std::size_t limit = std::max(s.mostInUse, s.inUse + bytes);
        while (!s.kept.empty() && s.inUse + s.keptBytes + bytes > limit) {
            s.keptBytes -= s.kept.front().size();
            drop.push_back(std::move(s.kept.front()));
            s.kept.erase(s.kept.begin());
        }
        s.inUse += bytes;
        s.mostInUse = std::max(s.mostInUse, s.inUse);
    }
    drop.clear();
    try {
        PageBuffer b(bytes);
        b.AskLargePages();
        b.FaultIn();
        return b;
    } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->inUse -= bytes;
        throw;
    }
}

void BitmapPool::GiveTo(State& s, PageBuffer buffer) {
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.inUse -= std::min(s.inUse, buffer.size());
        if (s.open && buffer) {
            s.keptBytes += buffer.size();
            s.kept.push_back(std::move(buffer));
            return;
        }
    }
    buffer.Reset();
}

void BitmapPool::Give(PageBuffer buffer) { GiveTo(*state_, std::move(buffer)); }

std::unique_ptr<Bitmap> BitmapPool::Take(int width, int height) {
    if (width < 0 || height < 0 || width > 65535 || height > 65535) return nullptr;  // as the runtime's
    // At least one pixel, so that 0 x 0 has storage too, as the runtime's own bitmaps.
    const std::size_t bytes = std::max<std::size_t>(1, std::size_t(width) * std::size_t(height)) * sizeof(BMM_Color_64);
    PageBuffer pixels;
    try {
        pixels = TakeBuffer(kPixelOffset + bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    auto* at = reinterpret_cast<BMM_Color_64*>(pixels.data() + kPixelOffset);
    // The bitmap owns the buffer until it is destroyed, then hands it back.
    auto owner = std::make_shared<PageBuffer>(std::move(pixels));
    auto bitmap = tarnhost::CreateBitmapOver(at, width, height, [state = state_, owner](BMM_Color_64*) {
        GiveTo(*state, std::move(*owner));
    });
    if (!bitmap) GiveTo(*state_, std::move(*owner));
    return bitmap;
}

std::size_t BitmapPool::BytesInUse() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->inUse;
}

std::size_t BitmapPool::BytesKept() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->keptBytes;
}

}  // namespace tarnwick_engine
