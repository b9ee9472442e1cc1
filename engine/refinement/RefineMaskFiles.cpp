#include "refinement/RefineMaskFiles.h"

#include "notation/FramePattern.h"
#include "outputs/ImageFiles.h"
#include "refine/MatteMasks.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {

using tarnwick_refine::MaskSource;
using tarnwick_refine::RefineSettings;

std::string MaskFileFor(const std::string& file, long long frame) {
    auto pattern = ParseFramePattern("mask", file);
    return pattern && pattern.value->isSequence ? pattern.value->FileFor(frame) : file;
}

namespace {

bool IsSequence(const std::optional<MaskSource>& m) {
    if (!m || m->rect) return false;
    auto pattern = ParseFramePattern("mask", m->file);
    return pattern && pattern.value->isSequence;
}

}  // namespace

bool IsMaskSequence(const RefineSettings& s) { return IsSequence(s.garbage) || IsSequence(s.holdout); }

RunMasks::RunMasks(const RefineSettings& s) : settings_(s), perFrame_(IsMaskSequence(s)) {}

RunMasks::RunMasks(const RefineSettings& s, tarnwick_refine::FrameMasks given, int width, int height)
    : settings_(s),
      tried_(true),
      width_(width),
      height_(height),
      masks_(std::make_shared<const tarnwick_refine::FrameMasks>(std::move(given))) {}

std::shared_ptr<const tarnwick_refine::FrameMasks> RunMasks::Get(int width, int height, long long frame,
                                                                 std::string* error) {
    if (perFrame_) {
        auto masks = std::make_shared<tarnwick_refine::FrameMasks>();
        if (!LoadFrameMasks(settings_, width, height, frame, masks.get(), error)) return nullptr;
        return masks;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tried_) {
        tried_ = true;
        width_ = width;
        height_ = height;
        auto masks = std::make_shared<tarnwick_refine::FrameMasks>();
        if (LoadFrameMasks(settings_, width, height, frame, masks.get(), &error_)) masks_ = std::move(masks);
    }
    if (!masks_) return *error = error_, nullptr;
    if ((width != width_ || height != height_) && (settings_.garbage || settings_.holdout)) {
        *error = "the frame is " + std::to_string(width) + " x " + std::to_string(height) +
                 " but the run's garbage and holdout masks were made for " + std::to_string(width_) + " x " +
                 std::to_string(height_);
        return nullptr;
    }
    return masks_;
}

bool LoadFrameMasks(const RefineSettings& s, int width, int height, long long frame,
                    tarnwick_refine::FrameMasks* masks, std::string* error) {
    const struct {
        const std::optional<MaskSource>& source;
        std::vector<std::uint16_t>& weights;
        const char* option;
    } both[] = {{s.garbage, masks->garbage, "--garbage"}, {s.holdout, masks->holdout, "--holdout"}};
    for (const auto& m : both) {
        if (!m.source) continue;
        if (m.source->rect) {
            m.weights = tarnwick_refine::RectangleMask(*m.source->rect, width, height);
            continue;
        }
        std::string why;
        const std::string file = MaskFileFor(m.source->file, frame);
        auto image = ReadImage(file, &why);
        if (!image) return *error = std::string(m.option) + " mask: " + why, false;
        const Bitmap& bm = *image->bitmap;
        if (bm.Width() != width || bm.Height() != height) {
            *error = std::string(m.option) + " mask " + file + " is " + std::to_string(bm.Width()) + " x " +
                     std::to_string(bm.Height()) + " but the frame is " + std::to_string(width) + " x " +
                     std::to_string(height) + "; the two must be the same size";
            return false;
        }
        m.weights = tarnwick_refine::MaskWeights(tarnhost::Pixels(bm), std::size_t(width) * height,
                                                 image->origin.hadAlpha);
    }
    return true;
}

}  // namespace tarnwick_engine
