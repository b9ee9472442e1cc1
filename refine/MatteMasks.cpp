#include "refine/MatteMasks.h"

#include <algorithm>

namespace tarnwick_refine {
namespace {

std::uint16_t Times(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint16_t>((a * b + 32767) / 65535); }

}  // namespace

std::vector<std::uint16_t> RectangleMask(const PixelRect& rect, int width, int height) {
    std::vector<std::uint16_t> mask(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)), 0);
    const long long x0 = std::max<long long>(rect.x, 0), y0 = std::max<long long>(rect.y, 0);
    const long long x1 = std::min<long long>((long long)rect.x + rect.width, width);
    const long long y1 = std::min<long long>((long long)rect.y + rect.height, height);
    for (long long y = y0; y < y1; ++y)
        std::fill(mask.begin() + y * width + x0, mask.begin() + y * width + std::max(x0, x1), 0xFFFF);
    return mask;
}

void ApplyGarbage(std::uint16_t* alpha, const std::uint16_t* weight, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) alpha[i] = Times(alpha[i], weight[i]);
}

void ApplyHoldout(std::uint16_t* alpha, const std::uint16_t* weight, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        alpha[i] = static_cast<std::uint16_t>(alpha[i] + Times(0xFFFFu - alpha[i], weight[i]));
}

std::vector<std::uint16_t> MaskWeights(const BMM_Color_64* px, std::size_t count, bool hasAlpha) {
    std::vector<std::uint16_t> weights(count);
    for (std::size_t i = 0; i < count; ++i)
        weights[i] = hasAlpha ? px[i].a
                              : std::uint16_t((13933u * px[i].r + 46871u * px[i].g + 4732u * px[i].b + 32768u) >> 16);
    return weights;
}

}  // namespace tarnwick_refine
