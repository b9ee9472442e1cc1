// Writes a test sequence for the end-to-end benchmark: green-screen plates with grain, a soft
// fall-off and a moving subject, in the kinds asked for (default: tif exr):
//   tif    16-bit RGBA TIFF, uncompressed        OUTDIR/plate.0001.tif ...
//   exr    half RGBA OpenEXR, zip                OUTDIR/plate.0001.exr ...
//   png16  16-bit RGBA PNG, zlib's default       OUTDIR/plate.0001.png ...
//   png8   8-bit RGB PNG, zlib's default         OUTDIR/plate8.0001.png ...
//   jpg    8-bit RGB JPEG, quality 95            OUTDIR/plate8.0001.jpg ...
// Usage: tarnwick-bench-frames OUTDIR COUNT [WIDTH HEIGHT [KIND...]]
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The key the benchmark uses, on the 0..255 scale: the plate's screen lies within 8 of it.
constexpr int kScreen[3] = {16, 224, 32};

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t f) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ f * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

std::uint16_t Clamp16(double v) { return static_cast<std::uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

std::vector<std::uint16_t> Plate(int w, int h, int frame) {
    std::vector<std::uint16_t> px(std::size_t(w) * h * 4);
    // The subject drifts across the frame over the sequence.
    const double cx = w * (0.3 + 0.01 * (frame % 30)), cy = h * 0.55;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint16_t* p = &px[(std::size_t(y) * w + x) * 4];
            const std::uint32_t n = Hash(x, y, frame);
            const double dx = (x - cx) / (w * 0.18), dy = (y - cy) / (h * 0.35);
            if (dx * dx + dy * dy <= 1.0 || (x > w * 0.7 && x < w * 0.8 && y > h * 0.2)) {
                // The subject: warm gradients with grain, far from the screen.
                p[0] = Clamp16(40000 + 12000 * std::sin(x * 0.01) + int(n % 2001) - 1000);
                p[1] = Clamp16(22000 + 8000 * std::cos(y * 0.013) + int((n >> 11) % 2001) - 1000);
                p[2] = Clamp16(15000 + 5000 * std::sin((x + y) * 0.007) + int((n >> 21) % 2001) - 1000);
            } else {
                // The screen: grain of up to 6 steps on the 0..255 scale around the key.
                for (int c = 0; c < 3; ++c)
                    p[c] = Clamp16(kScreen[c] * 256 + 128 + int((n >> (c * 10)) % 3073) - 1536);
            }
            p[3] = 0xFFFF;
        }
    }
    return px;
}

bool Write(const std::string& path, const std::vector<std::uint16_t>& px, int w, int h, OIIO::TypeDesc type,
           int channels = 4, const char* compression = "zip") {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        std::fprintf(stderr, "tarnwick-bench-frames: %s: %s\n", path.c_str(), OIIO::geterror().c_str());
        return false;
    }
    OIIO::ImageSpec spec(w, h, channels, type);
    if (*compression) spec.attribute("compression", compression);
    if (!out->open(path, spec) ||
        !out->write_image(OIIO::TypeDesc::UINT16, px.data(), OIIO::stride_t(8)) || !out->close()) {
        std::fprintf(stderr, "tarnwick-bench-frames: %s: %s\n", path.c_str(), out->geterror().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc < 5) {
        std::fprintf(stderr, "usage: tarnwick-bench-frames OUTDIR COUNT [WIDTH HEIGHT [KIND...]]\n");
        return 2;
    }
    std::vector<std::string> kinds;
    for (int i = 5; i < argc; ++i) kinds.push_back(argv[i]);
    if (kinds.empty()) kinds = {"tif", "exr"};
    const std::string dir = argv[1];
    const int count = std::atoi(argv[2]);
    const int w = argc >= 5 ? std::atoi(argv[3]) : 4096, h = argc >= 5 ? std::atoi(argv[4]) : 2160;
    if (count <= 0 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "tarnwick-bench-frames: COUNT, WIDTH and HEIGHT must be positive\n");
        return 2;
    }
    for (int f = 1; f <= count; ++f) {
        const auto px = Plate(w, h, f);
        char name[32], name8[32];
        std::snprintf(name, sizeof name, "plate.%04d", f);
        std::snprintf(name8, sizeof name8, "plate8.%04d", f);
        for (const auto& k : kinds) {
            bool ok = true;
            if (k == "tif") ok = Write(dir + "/" + name + ".tif", px, w, h, OIIO::TypeDesc::UINT16, 4, "none");
            else if (k == "exr") ok = Write(dir + "/" + name + ".exr", px, w, h, OIIO::TypeDesc::HALF);
            else if (k == "png16") ok = Write(dir + "/" + name + ".png", px, w, h, OIIO::TypeDesc::UINT16, 4, "");
            else if (k == "png8") ok = Write(dir + "/" + name8 + ".png", px, w, h, OIIO::TypeDesc::UINT8, 3, "");
            else if (k == "jpg") ok = Write(dir + "/" + name8 + ".jpg", px, w, h, OIIO::TypeDesc::UINT8, 3, "jpeg:95");
            else {
                std::fprintf(stderr, "tarnwick-bench-frames: unknown kind %s\n", k.c_str());
                return 2;
            }
            if (!ok) return 1;
        }
    }
    return 0;
}
