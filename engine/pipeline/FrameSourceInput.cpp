#include "pipeline/FrameSourceInput.h"

#include "pipeline/FrameRun.h"

namespace tarnwick_engine {

namespace {

struct ReadFrame : SourceHold {
    explicit ReadFrame(LoadedImage image) : image(std::move(image)) {}
    LoadedImage image;
};

}  // namespace

std::string FrameSourceInput::Fetch(PipelineFrame& frame, std::size_t k) {
    if (!frames_.Sequential()) return {};
    std::string error;
    auto image = frames_.Read(frame.index, reading_, &error);
    if (!image) return error;
    frame.fetched[k] = std::make_unique<ReadFrame>(std::move(*image));
    return {};
}

std::string FrameSourceInput::Load(PipelineFrame& frame, std::size_t k, bool, Worker& worker) {
    if (auto* read = static_cast<ReadFrame*>(frame.fetched[k].get())) {
        frame.own[k] = std::move(read->image);
        frame.fetched[k].reset();
    } else {
        ReadOptions reading = reading_;
        reading.pool = worker.pool;
        std::string error;
        if (!(frame.own[k] = frames_.Read(frame.index, reading, &error))) return error;
    }
    frame.images[k] = &*frame.own[k];
    return {};
}

}  // namespace tarnwick_engine
