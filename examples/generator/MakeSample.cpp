// Writes the bundled sample: a synthetic blue-screen plate with a subject in front of it.
// The screen is an even blue with a little deterministic grain and a soft fall-off towards the
// corners, as a lit screen has; the subject is a figure of warm and grey shapes, one of them
// with a blue-ish shadow side that must survive keying. Usage: tarnwick-make-sample OUT.png
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A small integer hash, so the grain is the same on every machine.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

int Grain(int x, int y, int amplitude) {
    return static_cast<int>(Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) % (2 * amplitude + 1)) -
           amplitude;
}

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

bool InEllipse(int x, int y, int cx, int cy, int rx, int ry) {
    const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string arg = argc == 2 ? argv[1] : "";
    if (arg == "--help" || arg == "-h") {
        std::printf("usage: tarnwick-make-sample OUT.png\nWrites the synthetic blue-screen plate of examples/ to OUT.png.\n");
        return 0;
    }
    if (argc != 2 || arg.empty() || arg[0] == '-') {
        std::fprintf(stderr, "usage: tarnwick-make-sample OUT.png\n");
        return 2;
    }
    std::vector<std::uint8_t> px(std::size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * kWidth + x) * 3];
            // The screen: blue 230 at the centre, a few steps darker towards the corners.
            const double r2 = (std::pow(x - kWidth / 2.0, 2) + std::pow(y - kHeight / 2.0, 2)) /
                              (std::pow(kWidth / 2.0, 2) + std::pow(kHeight / 2.0, 2));
            const int falloff = static_cast<int>(std::lround(8.0 * r2));
            int r = 18 + Grain(x, y, 4), g = 40 + Grain(x + 1000, y, 4), b = 230 - falloff + Grain(x, y + 1000, 4);
            // The subject: head, body, a grey prop with a blue-ish shadow side.
            if (InEllipse(x, y, 160, 70, 28, 34)) {
                r = 224 + Grain(x, y, 6), g = 172 + Grain(x, y, 6), b = 140 + Grain(x, y, 6);
            } else if (InEllipse(x, y, 160, 175, 60, 80)) {
                r = 150 + Grain(x, y, 8), g = 40 + Grain(x, y, 8), b = 32 + Grain(x, y, 8);
            } else if (x >= 232 && x < 292 && y >= 150 && y < 230) {
                const bool shadow = x >= 262;
                r = (shadow ? 70 : 128) + Grain(x, y, 5);
                g = (shadow ? 80 : 128) + Grain(x, y, 5);
                b = (shadow ? 120 : 130) + Grain(x, y, 5);
            }
            p[0] = Clamp(r);
            p[1] = Clamp(g);
            p[2] = Clamp(b);
        }
    OIIO::ImageSpec spec(kWidth, kHeight, 3, OIIO::TypeDesc::UINT8);
    spec.attribute("ImageDescription", "Tarnwick sample: synthetic blue-screen plate");
    spec.attribute("Software", "tarnwick-make-sample");
    auto out = OIIO::ImageOutput::create(argv[1]);
    if (!out || !out->open(argv[1], spec) || !out->write_image(OIIO::TypeDesc::UINT8, px.data()) || !out->close()) {
        std::fprintf(stderr, "%s: cannot write: %s\n", argv[1], out ? out->geterror().c_str() : OIIO::geterror().c_str());
        return 1;
    }
    return 0;
}
