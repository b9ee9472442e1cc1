// A run's input images beyond a frame's own file: a still decoded once for every frame, the
// first frame's images read before the run, and a copy of an image for a pass that keys in place.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "frames/BitmapPool.h"
#include "outputs/ImageFiles.h"

namespace tarnwick_engine {

// A still foreground or background serves every frame of a sequence: it is decoded once, by
// whichever frame needs it first, and then only read (the background is copied, since the pass
// keys its source in place).
class StillImage {
public:
    explicit StillImage(bool still) : still_(still) {}
    bool IsStill() const { return still_; }
    // The decoded still, or empty with *error.
    const LoadedImage* Get(const std::string& path, const ReadOptions& options, std::string* error) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!tried_) {
            tried_ = true;
            image_ = ReadImage(path, &error_, options);
        }
        if (!image_) {
            *error = error_;
            return nullptr;
        }
        return &*image_;
    }

private:
    bool still_;
    std::mutex mutex_;
    bool tried_ = false;
    std::optional<LoadedImage> image_;
    std::string error_;
};

// The first frame's decoded inputs, read before the run to compare their sizes, and handed to
// that frame's work so nothing is decoded twice.
class FirstFrameInputs {
public:
    void Keep(long long frame, std::size_t input, LoadedImage image) {
        frame_ = frame;
        images_[input] = std::move(image);
    }
    bool Has(long long frame, std::size_t input) {
        std::lock_guard<std::mutex> lock(mutex_);
        return frame == frame_ && images_[input].has_value();
    }
    std::optional<LoadedImage> Take(long long frame, std::size_t input) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (frame != frame_ || !images_[input]) return std::nullopt;
        std::optional<LoadedImage> image = std::move(images_[input]);
        images_[input].reset();
        return image;
    }

private:
    std::mutex mutex_;
    long long frame_ = -1;
    std::optional<LoadedImage> images_[2];
};

// A copy of `image` (from `pool` when given); empty with *error naming `path` when there is no
// memory for it.
std::optional<LoadedImage> CopyOf(const LoadedImage& image, const std::string& path, BitmapPool* pool,
                                  std::string* error);

}  // namespace tarnwick_engine
