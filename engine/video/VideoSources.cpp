#include "video/VideoSources.h"

#include "pipeline/FrameRun.h"
#include "tarnhost/Bitmaps.h"
#include "video/VideoModule.h"

namespace tarnwick_engine {

namespace {

struct DecodedFrame : SourceHold {
    DecodedFrame(const TwVideoApi& api, TwVideoFrame* frame) : api(api), frame(frame) {}
    ~DecodedFrame() override { api.ReleaseFrame(frame); }
    const TwVideoApi& api;
    TwVideoFrame* frame;
};

}  // namespace

VideoClipInput::~VideoClipInput() {
    for (auto* c : converters_)
        if (c) api_.FreeConverter(c);
}

TwVideoConverter* VideoClipInput::ConverterFor(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (converters_.size() <= std::size_t(slot)) converters_.resize(std::size_t(slot) + 1, nullptr);
    if (!converters_[slot]) converters_[slot] = api_.NewConverter();
    return converters_[slot];
}

std::string VideoClipInput::Fetch(PipelineFrame& frame, std::size_t k) {
    const long long number = frame.files->frame;
    VideoError e;
    int64_t index = -1;
    TwVideoFrame* decoded = nullptr;
    const int rc = api_.ReadFrame(clip_.reader, number, &decoded, &index, e.data(), e.size());
    if (rc > 0) frame.fetched[k] = std::make_unique<DecodedFrame>(api_, decoded);
    if (rc > 0 && index != number)
        return clip_.path + ": frame " + std::to_string(number) + " could not be decoded; the file is damaged";
    if (rc <= 0) return rc < 0 ? e.str() : clip_.path + ": ended before frame " + std::to_string(number);
    return {};
}

std::string VideoClipInput::Load(PipelineFrame& frame, std::size_t k, bool, Worker& worker) {
    const int w = clip_.info.width, h = clip_.info.height;
    // The worker's kept memory: every pixel is written by the conversion.
    auto bitmap = worker.pool->Take(w, h);
    if (!bitmap) return clip_.path + ": not enough memory for a frame";
    const auto* decoded = static_cast<const DecodedFrame*>(frame.fetched[k].get());
    VideoError e;
    if (!api_.ConvertFrame(ConverterFor(worker.slot), decoded->frame,
                           reinterpret_cast<std::uint16_t*>(tarnhost::Pixels(*bitmap)), std::ptrdiff_t(w) * 8, e.data(),
                           e.size()))
        return clip_.path + ": frame " + std::to_string(frame.files->frame) + ": " + e.str();
    frame.fetched[k].reset();
    ImageOrigin origin;
    origin.depth = clip_.info.bitDepth > 8 ? Depth::U16 : Depth::U8;
    origin.hadAlpha = clip_.info.hasAlpha != 0;
    origin.channels = clip_.info.hasAlpha ? 4 : 3;
    frame.own[k] = LoadedImage{std::move(bitmap), origin};
    frame.images[k] = &*frame.own[k];
    return {};
}

}  // namespace tarnwick_engine
