#include "pipeline/Sources.h"

#include "ImageIO.h"
#include "pipeline/FrameRun.h"

namespace tarnwick_engine {

ImageFileInput::ImageFileInput(ReadOptions reading, StillImage& still, FirstFrameInputs& first, std::string firstFile)
    : reading_(reading), still_(still), first_(first) {
    std::string ignored;
    if (const auto info = imageio::ProbeImage(firstFile, &ignored))
        bytes_ = std::size_t(std::max(info->width, 0)) * std::size_t(std::max(info->height, 0)) * 8;
}

bool ImageFileInput::StreamsRows(const PipelineFrame& frame, std::size_t k) const {
    return !still_.IsStill() && !first_.Has(frame.files->frame, k);
}

const LoadedImage* ImageFileInput::StreamedStill(const PipelineFrame& frame, std::size_t k) {
    if (!still_.IsStill()) return nullptr;
    std::string error;
    return still_.Get(frame.files->inputs.at(k), reading_, &error);
}

std::string ImageFileInput::Load(PipelineFrame& frame, std::size_t k, bool keyed, Worker& worker) {
    const std::string& path = frame.files->inputs.at(k);
    std::string error;
    if (still_.IsStill()) {
        // Read once for the whole run, into memory of its own; the pass keys a copy.
        const LoadedImage* still = still_.Get(path, reading_, &error);
        if (still == nullptr) return error;
        if (!keyed) {
            frame.images[k] = still;
            return {};
        }
        if (!(frame.own[k] = CopyOf(*still, path, worker.pool, &error))) return error;
    } else if (!(frame.own[k] = first_.Take(frame.files->frame, k))) {
        // A frame's own image is read into the worker's kept memory.
        ReadOptions reading = reading_;
        reading.pool = worker.pool;
        if (!(frame.own[k] = ReadImage(path, &error, reading))) return error;
    }
    frame.images[k] = &*frame.own[k];
    return {};
}

}  // namespace tarnwick_engine
