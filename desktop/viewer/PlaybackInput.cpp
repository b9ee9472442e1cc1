#include "viewer/PlaybackInput.h"

#include "frames/BitmapPool.h"
#include "pipeline/FrameRun.h"
#include "tarnhost/Bitmaps.h"
#include "viewer/FrameImages.h"

namespace tarnwick_desktop {

std::string PlaybackInput::Load(tarnwick_engine::PipelineFrame& frame, std::size_t k, bool,
                                tarnwick_engine::Worker& worker) {
    Read read;
    read.started = std::chrono::steady_clock::now();
    if (frame.index >= frames_.size()) return "no such frame in the sequence";
    read.decoded = cache_->Get(frames_[frame.index]);
    if (!read.decoded->bitmap) return read.decoded->error;
    const Bitmap& source = *read.decoded->bitmap;
    read.view = SampleArea(area_, source.Width(), source.Height());
    const int w = read.view.target.width(), h = read.view.target.height();
    // With no part of the frame in view (panned away), a pixel of its own is keyed, and no
    // picture made of it: the view shows nothing of the frame, as when stopped.
    const bool inView = w > 0 && h > 0;
    std::unique_ptr<Bitmap> sample = worker.pool ? worker.pool->Take(inView ? w : 1, inView ? h : 1) : nullptr;
    if (!sample) return "out of memory for the frame's pixels in view";
    if (inView)
        SampleFrame(source, read.view, *sample);
    else
        *tarnhost::Pixels(*sample) = BMM_Color_64{};
    tarnwick_engine::ImageOrigin origin;
    if (const auto& o = read.decoded->origin) {
        // What the file held, without its samples: the pass keys the pixels in view alone.
        origin.info = o->info;
        origin.depth = o->depth;
        origin.hadAlpha = o->hadAlpha;
        origin.channels = o->channels;
        origin.formatName = o->formatName;
    }
    frame.own[k] = tarnwick_engine::LoadedImage{std::move(sample), std::move(origin)};
    frame.images[k] = &*frame.own[k];
    std::lock_guard lock(mutex_);
    numbers_[frame.seq] = frame.files->frame;
    inFlight_[frame.seq] = std::move(read);
    return {};
}

std::optional<PlaybackInput::Read> PlaybackInput::Take(std::size_t seq) {
    std::lock_guard lock(mutex_);
    numbers_.erase(seq);
    auto it = inFlight_.find(seq);
    if (it == inFlight_.end()) return std::nullopt;
    Read read = std::move(it->second);
    inFlight_.erase(it);
    return read;
}

std::optional<PlaybackInput::InView> PlaybackInput::ViewOf(long long number) const {
    std::lock_guard lock(mutex_);
    for (const auto& [seq, n] : numbers_)
        if (n == number) {
            const Read& read = inFlight_.at(seq);
            return InView{read.decoded->bitmap->Width(), read.decoded->bitmap->Height(), read.view};
        }
    return std::nullopt;
}

}  // namespace tarnwick_desktop
