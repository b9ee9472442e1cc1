#include "frames/FrameSource.h"

namespace tarnwick_engine {

namespace {

class ImageFrameSource final : public FrameSource {
public:
    ImageFrameSource(FramePattern pattern, std::vector<long long> frames)
        : pattern_(std::move(pattern)), frames_(std::move(frames)) {}
    std::size_t Count() const override { return frames_.size(); }
    long long Number(std::size_t index) const override { return frames_.at(index); }
    double Rate() const override { return 0; }
    std::string Name(std::size_t index) const override { return File(index); }
    std::string File(std::size_t index) const override { return pattern_.FileFor(frames_.at(index)); }
    std::optional<LoadedImage> Read(std::size_t index, const ReadOptions& options, std::string* error) override {
        return ReadImage(File(index), error, options);
    }

private:
    const FramePattern pattern_;
    const std::vector<long long> frames_;
};

}  // namespace

std::unique_ptr<FrameSource> ImageFrames(FramePattern pattern, std::vector<long long> frames) {
    return std::make_unique<ImageFrameSource>(std::move(pattern), std::move(frames));
}

}  // namespace tarnwick_engine
