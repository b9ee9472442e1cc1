#include "FramePixels.h"

#include <cstring>

namespace tarnwick_frei0r {
namespace {

std::uint8_t ByteOf16(std::uint16_t s) { return static_cast<std::uint8_t>((2u * s + 257u) / 514u); }

}  // namespace

void FrameToPixels(const std::uint32_t* frame, std::size_t count, BMM_Color_64* pixels) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame);
    for (std::size_t i = 0; i < count; ++i, bytes += 4) {
        pixels[i] = BMM_Color_64{static_cast<std::uint16_t>(bytes[0] * 257u), static_cast<std::uint16_t>(bytes[1] * 257u),
                                 static_cast<std::uint16_t>(bytes[2] * 257u), static_cast<std::uint16_t>(bytes[3] * 257u)};
    }
}

void ColourWithPassAlpha(const std::uint32_t* frame, const BMM_Color_64* pixels, std::size_t count,
                         std::uint32_t* out) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(frame);
    auto* to = reinterpret_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < count; ++i, from += 4, to += 4) {
        if (to != from) std::memcpy(to, from, 3);
        to[3] = ByteOf16(pixels[i].a);
    }
}

void PixelsToFrame(const BMM_Color_64* pixels, std::size_t count, std::uint32_t* out) {
    auto* to = reinterpret_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < count; ++i, to += 4) {
        to[0] = ByteOf16(pixels[i].r);
        to[1] = ByteOf16(pixels[i].g);
        to[2] = ByteOf16(pixels[i].b);
        to[3] = ByteOf16(pixels[i].a);
    }
}

}  // namespace tarnwick_frei0r
