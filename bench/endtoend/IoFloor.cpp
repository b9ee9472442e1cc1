// The I/O floor of a keying run: decodes each frame into a host bitmap and encodes it again,
// one frame after another, with the very reader and writer tarnwick uses (same library, same
// conversions, same default depth and compression) and no pass in between.
// Usage: tarnwick-io-floor OUTDIR INPUT...   (writes OUTDIR/<input's file name>)
#include <cstdio>
#include <filesystem>
#include <string>

#include "ImageFiles.h"
#include "tarnhost/Bitmaps.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tarnwick-io-floor OUTDIR INPUT...\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    tarnwick_cli::ConfigureImageLibrary(1);  // as tarnwick -j 1
    for (int i = 2; i < argc; ++i) {
        const std::string in = argv[i];
        const std::string out = (dir / std::filesystem::path(in).filename()).string();
        std::string error;
        auto image = tarnwick_cli::ReadImage(in, &error);
        if (!image) {
            std::fprintf(stderr, "tarnwick-io-floor: %s\n", error.c_str());
            return 1;
        }
        Bitmap& bm = *image->bitmap;
        const auto format = tarnwick_cli::FindOutputFormat(out, &error);
        if (!format) {
            std::fprintf(stderr, "tarnwick-io-floor: %s\n", error.c_str());
            return 1;
        }
        const int channels = format->storesAlpha ? 4 : 3;
        const tarnwick_cli::PixelSource pixels{reinterpret_cast<const std::uint16_t*>(tarnhost::Pixels(bm)),
                                              channels, 4, bm.Width(), bm.Height()};
        if (!tarnwick_cli::WriteImage(out, out, *format, pixels, image->origin, {}, &error)) {
            std::fprintf(stderr, "tarnwick-io-floor: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
