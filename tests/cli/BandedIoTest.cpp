// Frames are read and written a band of rows at a time. Images taller than one band, tiled
// images whose tiles straddle the bands' edges and the image's right edge, and images whose
// data window does not start at 0,0 must come out exactly as if read and written whole: every
// pixel at its own place, keyed by its own colour.
#include <OpenImageIO/imageio.h>

#include "CliSupport.h"
#include "Oracles.h"

namespace tarnwick_cli_test {
namespace {

struct BandCase {
    const char* name;
    const char* ext;
    Sample sample;
    int width, height;
    int tile;        // 0: scanlines
    int originX, originY;  // the data window's top left
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

// Half the pixels are the pure blue key, the others a colour that depends on where they are,
// so a row or tile put in the wrong place shows.
bool IsKey(int x, int y) { return ((x * 7 + y * 13) / 5) % 2 == 0; }

std::uint16_t Channel(int x, int y, int c) {
    return static_cast<std::uint16_t>((x * 31 + y * 17 + c * 4099) % 60000 + 1000);
}

void WritePlate(const fs::path& path, const BandCase& bc) {
    const OIIO::TypeDesc type = bc.sample == Sample::U16 ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::HALF;
    OIIO::ImageSpec spec(bc.width, bc.height, 4, type);
    spec.x = bc.originX;
    spec.y = bc.originY;
    spec.full_x = spec.full_y = 0;
    spec.full_width = bc.width + std::max(0, bc.originX);
    spec.full_height = bc.height + std::max(0, bc.originY);
    if (bc.tile) spec.tile_width = spec.tile_height = bc.tile;
    spec.attribute("compression", "zip");
    std::vector<std::uint16_t> px(std::size_t(bc.width) * bc.height * 4);
    for (int y = 0; y < bc.height; ++y)
        for (int x = 0; x < bc.width; ++x) {
            std::uint16_t* p = &px[(std::size_t(y) * bc.width + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = IsKey(x, y) ? (c == 2 ? 0xFFFF : 0) : Channel(x, y, c);
            p[3] = static_cast<std::uint16_t>(x ^ y);
        }
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(path.string(), spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT16, px.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}

OIIO::ImageSpec SpecOf(const fs::path& path) {
    auto in = OIIO::ImageInput::open(path.string());
    EXPECT_TRUE(in) << path;
    return in ? in->spec() : OIIO::ImageSpec();
}

class BandedIo : public ScratchTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BandedIo, EveryPixelIsKeyedInItsOwnPlace) {
    const BandCase& bc = GetParam();
    const fs::path in = Path(std::string("in.") + bc.ext), out = Path(std::string("out.") + bc.ext);
    WritePlate(in, bc);
    if (HasFatalFailure()) return;
    const Image stored = ReadImage(in);
    const RunResult r = RunTarnwick({"key", in.string(), "-o", out.string(), "--key", "0,0,255", "--threshold", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const OIIO::ImageSpec spec = SpecOf(out);
    EXPECT_EQ(spec.x, bc.originX);
    EXPECT_EQ(spec.y, bc.originY);
    const Image got = ReadImage(out);
    ASSERT_EQ(got.width, bc.width);
    ASSERT_EQ(got.height, bc.height);
    ASSERT_EQ(got.channels, 4);
    const FilterKey key = FilterKey::FromDialog({0, 0, 255}, {4, 4, 4});
    const double tolerance = bc.sample == Sample::Half ? 5e-4 : 0.0;
    const double opaque = bc.sample == Sample::Half ? 1.0 : 65535.0;
    for (int y = 0; y < bc.height; ++y)
        for (int x = 0; x < bc.width; ++x) {
            std::uint16_t p[3];
            for (int c = 0; c < 3; ++c) p[c] = To16(stored.sample, stored.At(x, y, c));
            ASSERT_EQ(key.Matches(p[0], p[1], p[2]), IsKey(x, y)) << "pixel " << x << "," << y;
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(got.At(x, y, c), From16(bc.sample, p[c]), tolerance)
                    << "pixel " << x << "," << y << " channel " << c;
            ASSERT_EQ(got.At(x, y, 3), IsKey(x, y) ? 0.0 : opaque) << "pixel " << x << "," << y;
        }
}

// Frames 4096 wide are read in bands of 256 rows.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BandedIo,
    ::testing::Values(BandCase{"tiff_scanlines_three_bands", "tif", Sample::U16, 4096, 600, 0, 0, 0},
                      BandCase{"tiff_tiles_across_bands", "tif", Sample::U16, 4100, 300, 64, 0, 0},
                      BandCase{"exr_scanlines_offset_window", "exr", Sample::Half, 4096, 530, 0, 12, 37},
                      BandCase{"exr_tiles_offset_window", "exr", Sample::Half, 4099, 290, 48, -5, -20},
                      BandCase{"small_single_band", "tif", Sample::U16, 33, 7, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick_cli_test
