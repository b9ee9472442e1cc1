#include "frames/OutputPixels.h"

namespace tarnwick_engine {

void PreviewPixels(const BMM_Color_64* px, int width, int height, int channels, std::uint16_t* out) {
    constexpr std::uint32_t kDark = 0x5555, kLight = 0xAAAA;
    for (int y = 0; y < height; ++y) {
        const BMM_Color_64* row = px + std::size_t(y) * width;
        std::uint16_t* o = out + std::size_t(y) * width * channels;
        for (int x = 0; x < width; ++x, o += channels) {
            const std::uint32_t check = (((x >> 4) ^ (y >> 4)) & 1) ? kLight : kDark;
            const std::uint32_t a = row[x].a, na = 0xFFFF - a;
            o[0] = static_cast<std::uint16_t>((row[x].r * a + check * na + 0x7FFF) / 0xFFFF);
            o[1] = static_cast<std::uint16_t>((row[x].g * a + check * na + 0x7FFF) / 0xFFFF);
            o[2] = static_cast<std::uint16_t>((row[x].b * a + check * na + 0x7FFF) / 0xFFFF);
            if (channels == 4) o[3] = 0xFFFF;
        }
    }
}

void MatteRgba(const BMM_Color_64* px, std::size_t pixels, std::uint16_t* out) {
    for (std::size_t i = 0; i < pixels; ++i, out += 4) {
        out[0] = out[1] = out[2] = px[i].a;
        out[3] = 0xFFFF;
    }
}

void Premultiply(BMM_Color_64* px, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t a = px[i].a;
        px[i].r = static_cast<WORD>((px[i].r * a + 0x7FFF) / 0xFFFF);
        px[i].g = static_cast<WORD>((px[i].g * a + 0x7FFF) / 0xFFFF);
        px[i].b = static_cast<WORD>((px[i].b * a + 0x7FFF) / 0xFFFF);
    }
}

}  // namespace tarnwick_engine
