// Warm full-size images for the benchmarks, made once per size and kept for the run, so no
// timed pass or memcpy pays for first-touch page faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BenchHost.h"

namespace tarnwick_bench {

struct ImageSize {
    int width, height;
    std::int64_t Pixels() const { return std::int64_t{width} * height; }
    std::size_t Bytes() const { return static_cast<std::size_t>(Pixels()) * sizeof(BMM_Color_64); }
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// HD, 4K DCI and 8K DCI frames.
const std::vector<ImageSize>& BenchSizes();

// The key every benchmark uses: a green screen with thresholds of 8 on the 0..255 scale.
FilterKey BenchKey();

// Source: the image keyed in place. Backdrop and Foreground: the compositor's pair (the
// backdrop is overwritten, so it is not the source other passes key).
enum class Role { Source, Backdrop, Foreground };

// A bitmap of `size` whose pixels are, in a random order, about half matching BenchKey() (at
// and near the key colour) and half not, with random alphas: no pattern a branch predictor
// could learn. Each role has its own pixels.
Bitmap& MixedImage(ImageSize size, Role role);

// The share of pixels whose alpha is 0: after a pass in filter use, the share that matched.
double ClearShare(const Bitmap& bitmap);

// A zero-filled buffer of `bytes`, every page already touched; one per (bytes, slot).
std::byte* WarmBuffer(std::size_t bytes, int slot = 0);

}  // namespace tarnwick_bench
