// Writes the image readers' fuzz seeds: every variant of the cross-read table, small, as each
// writer makes it, into FOLDER/fuzz_<format>_reader/. Usage: imageio-make-seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "Variants.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path root = argv[1];
    for (const auto& v : imageio_test::Variants()) {
        const std::string ext = v.ext;
        const std::string target = ext == "tif" ? "tiff" : ext == "png" ? "png" : ext == "exr" ? "exr" : ext == "jpg" ? "jpeg" : "";
        if (target.empty()) continue;
        const fs::path dir = root / ("fuzz_" + target + "_reader");
        fs::create_directories(dir);
        std::string error;
        if (!imageio_test::WriteWithOiio(v, (dir / (std::string(v.name) + "_oiio." + ext)).string(), 9, 6, &error) ||
            (v.oursWrites && !imageio_test::WriteWithOurs(v, (dir / (std::string(v.name) + "_ours." + ext)).string(), 9, 6, &error))) {
            std::fprintf(stderr, "%s: %s\n", v.name, error.c_str());
            return 1;
        }
    }
    return 0;
}
