// The cross-read table: every variant is written by OpenImageIO and by tarnwick's own writer,
// and each file is read back by both readers. The two readers must agree sample for sample
// (bit for bit, half and float too), on the shape (size, windows, channel names and order, the
// alpha channel), and on a lossless file both must give back exactly what was written.
#include <gtest/gtest.h>

#include <Imath/half.h>
#include <OpenImageIO/imageio.h>
#include <spng.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "ImageIO.h"
#include "Variants.h"

namespace imageio_test {
namespace {

namespace fs = std::filesystem;
using imageio::SampleType;

// With 16-pixel tiles the last column of tiles holds 3 pixels (67 = 4 * 16 + 3) and the last row
// of tiles 3 rows (35 = 2 * 16 + 3).
constexpr int kWidth = 67, kHeight = 35;  // odd, so strips, tiles and chunks end part-way

OIIO::TypeDesc TypeOf(SampleType t) {
    switch (t) {
        case SampleType::U8: return OIIO::TypeDesc::UINT8;
        case SampleType::U16: return OIIO::TypeDesc::UINT16;
        case SampleType::Half: return OIIO::TypeDesc::HALF;
        case SampleType::Float: return OIIO::TypeDesc::FLOAT;
    }
    // The switch has no default, so a compiler can warn when a sample type is added without a case
    // here. Only a value outside the four cases gets this far.
    return OIIO::TypeDesc::UINT8;
}

// The common form both readers are brought to before comparing: samples interleaved and tightly
// packed, with type saying how to read the bytes. A reader that fails to open the file leaves it
// at these defaults, with no samples.
struct Decoded {
    int width = 0, height = 0, x = 0, y = 0, fullX = 0, fullY = 0, fullWidth = 0, fullHeight = 0;
    std::vector<std::string> names;
    int alpha = -1;
    SampleType type = SampleType::U8;
    std::vector<std::uint8_t> samples;
};

// Ours, in bands of 13 rows so reads cross strips, tiles and chunks.
Decoded ReadOurs(const std::string& path) {
    Decoded d;
    std::string error;
    auto in = imageio::OpenImage(path, &error);
    // EXPECT records the failure and carries on, since ASSERT cannot be used in a function that
    // returns a value. The return below is what keeps a null reader from being used.
    EXPECT_TRUE(in) << error;
    if (!in) return d;
    const auto& info = in->Info();
    d.width = info.width, d.height = info.height, d.x = info.x, d.y = info.y;
    d.fullX = info.fullX, d.fullY = info.fullY, d.fullWidth = info.fullWidth, d.fullHeight = info.fullHeight;
    d.names = info.channelNames;
    d.alpha = info.alphaChannel;
    d.type = info.type;
    // Bytes from one pixel to the next. 16-bit RGBA gives 2 * 4 = 8, so a row of 67 pixels has a
    // stride of 536.
    const std::size_t pixel = imageio::SampleBytes(info.type) * std::size_t(info.channels);
    imageio::RowLayout layout{info.type, {}, std::ptrdiff_t(pixel), std::ptrdiff_t(pixel) * info.width};
    for (int c = 0; c < info.channels; ++c) layout.channels.push_back(c);
    d.samples.resize(pixel * std::size_t(info.width) * std::size_t(info.height));
    // 35 rows are read as 0 to 13, 13 to 26 and 26 to 35, the last cut short by min. The second
    // band crosses the tile edge at row 16.
    for (int y = 0; y < info.height; y += 13)
        if (!in->ReadRows(y, std::min(info.height, y + 13), d.samples.data() + std::size_t(y) * std::size_t(layout.rowStride), layout)) {
            // The rows not yet read stay zero from the resize, so a comparison after this may fail
            // as well. This message is the one to look at first.
            ADD_FAILURE() << in->Error();
            break;
        }
    return d;
}

// OpenImageIO's, alpha as stored, in the sample type our reader reports.
Decoded ReadOiio(const std::string& path, SampleType type) {
    Decoded d;
    OIIO::ImageSpec config;
    // Without this hint OpenImageIO multiplies colour by alpha when a file stores them
    // unassociated, and its samples would no longer be the stored ones.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    EXPECT_TRUE(in) << OIIO::geterror();
    if (!in) return d;
    const OIIO::ImageSpec& s = in->spec();
    d.width = s.width, d.height = s.height, d.x = s.x, d.y = s.y;
    d.fullX = s.full_x, d.fullY = s.full_y, d.fullWidth = s.full_width, d.fullHeight = s.full_height;
    d.names.assign(s.channelnames.begin(), s.channelnames.end());
    d.alpha = s.alpha_channel;
    d.type = type;
    // Sized for interleaved samples without padding, which is how read_image fills a buffer when
    // no strides are given. The zeros below choose the first subimage, its full-size level and the
    // first channel.
    d.samples.resize(imageio::SampleBytes(type) * std::size_t(s.nchannels) * std::size_t(s.width) * std::size_t(s.height));
    EXPECT_TRUE(in->read_image(0, 0, 0, s.nchannels, TypeOf(type), d.samples.data())) << in->geterror();
    return d;
}

// The index of the first sample that differs, or -1.
long long FirstDifference(const Decoded& a, const std::vector<std::uint8_t>& b) {
    // Counting goes by whole samples, channels included: for RGBA, sample 10 is the third channel
    // of pixel 2. Comparing bytes rather than values keeps 0.0 and -0.0 apart and lets identical
    // NaNs match.
    const std::size_t bytes = imageio::SampleBytes(a.type);
    // A size mismatch is reported as a difference at sample 0. It also keeps the loop from
    // indexing past the end of the shorter buffer.
    if (a.samples.size() != b.size()) return 0;
    for (std::size_t i = 0; i < b.size(); i += bytes)
        if (std::memcmp(&a.samples[i], &b[i], bytes) != 0) return static_cast<long long>(i / bytes);
    return -1;
}

// Widens packed half samples to packed floats, so the output has twice the bytes: sample i moves
// from byte 2 * i to byte 4 * i. The samples go through memcpy because the vectors hold plain
// bytes.
std::vector<std::uint8_t> HalfToFloat(const std::vector<std::uint8_t>& half) {
    std::vector<std::uint8_t> out(half.size() * 2);
    for (std::size_t i = 0; i < half.size() / 2; ++i) {
        Imath::half h;
        std::memcpy(&h, &half[2 * i], 2);
        const float f = h;
        std::memcpy(&out[4 * i], &f, 4);
    }
    return out;
}

// Uses EXPECT throughout, so one run shows each field that differs. The sample type is not
// compared, because ReadOiio takes it from our reader and the two would match by construction.
void ExpectSameShape(const Decoded& ours, const Decoded& oiio) {
    EXPECT_EQ(ours.width, oiio.width);
    EXPECT_EQ(ours.height, oiio.height);
    EXPECT_EQ(ours.x, oiio.x);
    EXPECT_EQ(ours.y, oiio.y);
    EXPECT_EQ(ours.fullX, oiio.fullX);
    EXPECT_EQ(ours.fullY, oiio.fullY);
    EXPECT_EQ(ours.fullWidth, oiio.fullWidth);
    EXPECT_EQ(ours.fullHeight, oiio.fullHeight);
    EXPECT_EQ(ours.names, oiio.names);
    EXPECT_EQ(ours.alpha, oiio.alpha);
}

// A temporary folder that lasts as long as the object. The process id and test name in its path
// keep tests running in parallel apart. It must be created inside a running test, since there is
// no current test info elsewhere.
class Scratch {
public:
    Scratch() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterised test contains a slash before its parameter, which would
        // otherwise make a nested folder.
        for (char& c : name) c = c == '/' ? '_' : c;
        dir_ = fs::temp_directory_path() / ("tarnwick-imageio-" + std::to_string(getpid()) + "-" + name);
        fs::create_directories(dir_);
    }
    ~Scratch() {
        // With an error code remove_all reports failure without throwing, which matters in a
        // destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string P(const std::string& n) const { return (dir_ / n).string(); }

private:
    fs::path dir_;
};

class CrossRead : public ::testing::TestWithParam<Variant> {};

// GoogleTest accepts only unique names of letters, digits and underscores here, so the names in
// the variant table have to keep to that.
std::string NameOf(const ::testing::TestParamInfo<Variant>& i) { return i.param.name; }

TEST_P(CrossRead, BothReadersAgreeOnFilesFromBothWriters) {
    const Variant& v = GetParam();
    // Only the extension counts in this lookup, and no file is made. A build of OpenImageIO
    // without a writer for the format skips the variant instead of failing it.
    if (!OIIO::ImageOutput::create(std::string("x.") + v.ext)) GTEST_SKIP() << "OpenImageIO writes no ." << v.ext;
    Scratch dir;
    // Both writers call Pixels with the same variant and size, so these are the very samples they
    // were given.
    const auto source = Pixels(v, kWidth, kHeight);
    std::vector<std::pair<std::string, std::string>> files;  // writer, path
    std::string error;
    const std::string byOiio = dir.P(std::string("oiio.") + v.ext), byOurs = dir.P(std::string("ours.") + v.ext);
    ASSERT_TRUE(WriteWithOiio(v, byOiio, kWidth, kHeight, &error)) << error;
    files.push_back({"OpenImageIO", byOiio});
    if (v.oursWrites) {
        ASSERT_TRUE(WriteWithOurs(v, byOurs, kWidth, kHeight, &error)) << error;
        files.push_back({"ours", byOurs});
    }
    for (const auto& [writer, path] : files) {
        SCOPED_TRACE("written by " + writer);
        // Our reader goes first, because the type it reports is the one OpenImageIO is then asked
        // to deliver.
        const Decoded ours = ReadOurs(path);
        const Decoded oiio = ReadOiio(path, ours.type);
        ExpectSameShape(ours, oiio);
        const long long diff = FirstDifference(ours, oiio.samples);
        EXPECT_EQ(diff, -1) << "the readers differ first at sample " << diff;
        // The 16-bit signed variant is left out because WriteWithOiio halves its samples before
        // storing them, so they cannot equal the source. For it and the lossy variants only the
        // agreement of the readers counts.
        if (v.lossless && std::string(v.name) != "tiff_int16_through_module") {
            // OpenImageIO writes half TIFF samples as float, which holds every one exactly.
            const bool widened = writer == "OpenImageIO" && v.type == SampleType::Half && ours.type == SampleType::Float;
            // A widened file legitimately reports Float where the variant says Half, so the type
            // is checked only for the others.
            if (!widened) {
                EXPECT_EQ(ours.type, v.type);
            }
            EXPECT_EQ(FirstDifference(ours, widened ? HalfToFloat(source) : source), -1)
                << "what was written does not come back";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, CrossRead, ::testing::ValuesIn(Variants()), NameOf);

// PNG layouts only other writers make: palettes, 1 to 4-bit grey, tRNS, interlacing. Written
// with libspng, read by both.
struct PngCase {
    // The cases below fill these fields by position, so their order matters. bitDepth is per
    // sample, or per palette index for an indexed image.
    const char* name;
    int colourType, bitDepth;
    bool trns = false;
    bool interlaced = false;
};

// Builds a w by h PNG with a repeatable pattern and returns whether encoding succeeded. The header
// is set before the palette and transparency, whose meaning depends on its colour type and bit
// depth.
bool WritePng(const PngCase& c, const std::string& path, int w, int h) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    FILE* f = std::fopen(path.c_str(), "wb");
    spng_set_png_file(ctx, f);
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(w);
    ihdr.height = uint32_t(h);
    ihdr.bit_depth = uint8_t(c.bitDepth);
    ihdr.color_type = uint8_t(c.colourType);
    // Method 1 is Adam7. The encoder does the reordering, so img is in plain row order either way.
    ihdr.interlace_method = c.interlaced ? 1 : 0;
    spng_set_ihdr(ctx, &ihdr);
    if (c.colourType == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        // One entry for each index the depth can express: 2 at 1 bit, 16 at 4 bits and 256 at 8
        // bits. The pattern bytes can therefore never point past the palette.
        plte.n_entries = 1u << std::min(c.bitDepth, 8);
        // Red and blue wrap at 256, so entry 37 has red 259 - 256 = 3, but green differs in each
        // entry, so a wrong index always gives a different colour.
        for (uint32_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13), 0};
        spng_set_plte(ctx, &plte);
    }
    if (c.trns) {
        // The struct has fields for each kind of image, and the colour type decides which apply:
        // gray for greyscale, red, green and blue for truecolour, the alpha list for a palette.
        spng_trns t{};
        t.gray = c.bitDepth == 16 ? 0x1234 : 1;
        t.red = c.bitDepth == 16 ? 0x1234 : 5, t.green = c.bitDepth == 16 ? 0x4321 : 6, t.blue = c.bitDepth == 16 ? 0x0101 : 7;
        // Palette entries past the end of the list are opaque, so in the 16-colour case indices 3
        // to 15 have full alpha.
        t.n_type3_entries = 3;
        t.type3_alpha[0] = 0, t.type3_alpha[1] = 128, t.type3_alpha[2] = 255;
        spng_set_trns(ctx, &t);
    }
    // Indexed by PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. Types 1 and
    // 5 do not exist.
    static const int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    const std::size_t rowBits = std::size_t(w) * std::size_t(kChannels[c.colourType]) * std::size_t(c.bitDepth);
    // Rows start on a whole byte: 37 pixels of 1 bit round up to 5 bytes, and 37 of 4 bits, 148
    // bits in all, to 19.
    const std::size_t rowBytes = (rowBits + 7) / 8;
    std::vector<std::uint8_t> img(rowBytes * std::size_t(h));
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = std::uint8_t((i * 2654435761u) >> 13);
    // Some pixels exactly the tRNS colour.
    if (c.trns && c.bitDepth == 8 && c.colourType == SPNG_COLOR_TYPE_TRUECOLOR) img[0] = 5, img[1] = 6, img[2] = 7;
    if (c.trns && c.bitDepth == 8 && c.colourType == SPNG_COLOR_TYPE_GRAYSCALE) img[0] = 1;
    if (c.trns && c.bitDepth == 16 && c.colourType == SPNG_COLOR_TYPE_GRAYSCALE) {
        const std::uint16_t g = 0x1234;
        // SPNG_FMT_PNG takes 16-bit samples in the machine's own byte order, so the value is
        // copied without swapping.
        std::memcpy(img.data(), &g, 2);
    }
    const int rc = spng_encode_image(ctx, img.data(), img.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    spng_ctx_free(ctx);
    std::fclose(f);
    return rc == 0;
}

class PngLayouts : public ::testing::TestWithParam<PngCase> {};

// Only the readers are compared, as palette and low-bit samples have no direct counterpart in the
// bytes written. A width of 37 makes rows of 1, 2 and 4-bit pixels end inside a byte. Channel
// names are compared by count alone.
TEST_P(PngLayouts, BothReadersAgree) {
    const PngCase& c = GetParam();
    Scratch dir;
    const std::string path = dir.P("in.png");
    ASSERT_TRUE(WritePng(c, path, 37, 11));
    const Decoded ours = ReadOurs(path);
    const Decoded oiio = ReadOiio(path, ours.type);
    EXPECT_EQ(ours.names.size(), oiio.names.size());
    EXPECT_EQ(ours.alpha, oiio.alpha);
    EXPECT_EQ(FirstDifference(ours, oiio.samples), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Png, PngLayouts,
    ::testing::Values(PngCase{"palette_8", SPNG_COLOR_TYPE_INDEXED, 8}, PngCase{"palette_4_trns", SPNG_COLOR_TYPE_INDEXED, 4, true},
                      PngCase{"palette_1", SPNG_COLOR_TYPE_INDEXED, 1}, PngCase{"grey_1", SPNG_COLOR_TYPE_GRAYSCALE, 1},
                      PngCase{"grey_2", SPNG_COLOR_TYPE_GRAYSCALE, 2}, PngCase{"grey_4", SPNG_COLOR_TYPE_GRAYSCALE, 4},
                      PngCase{"grey_8_trns", SPNG_COLOR_TYPE_GRAYSCALE, 8, true},
                      PngCase{"grey_16_trns", SPNG_COLOR_TYPE_GRAYSCALE, 16, true},
                      PngCase{"rgb_8_trns", SPNG_COLOR_TYPE_TRUECOLOR, 8, true},
                      PngCase{"rgb_16_trns", SPNG_COLOR_TYPE_TRUECOLOR, 16, true},
                      PngCase{"rgba_8_interlaced", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, true},
                      PngCase{"rgb_16_interlaced", SPNG_COLOR_TYPE_TRUECOLOR, 16, false, true},
                      PngCase{"grey_alpha_16_interlaced", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16, false, true}),
    [](const ::testing::TestParamInfo<PngCase>& i) { return std::string(i.param.name); });

// A palette TIFF is left to OpenImageIO: read through the module, it comes back as OpenImageIO
// reads it.
TEST(TiffThroughModule, PaletteColourIsReadAsOpenImageIODoes) {
    Scratch dir;
    const std::string path = dir.P("palette.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    const int w = 9, h = 5;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    std::vector<uint16_t> r(256), g(256), b(256);
    // TIFF colour maps are 16-bit, and 257 stretches 0 to 255 over the full range, as 255 * 257 =
    // 65535.
    for (int i = 0; i < 256; ++i) r[i] = uint16_t(i * 257), g[i] = uint16_t((255 - i) * 257), b[i] = uint16_t(i * 97);
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row(w);
        // The largest index is 8 * 29 + 4 * 3 = 244, so nothing wraps and each of the 45 pixels
        // uses a different palette entry.
        for (int x = 0; x < w; ++x) row[x] = uint8_t(x * 29 + y * 3);
        TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    // Closing writes the TIFF directory, so it has to come before either reader opens the file.
    TIFFClose(t);
    const Decoded ours = ReadOurs(path);
    // Asked only after the read, since opening this file is what needs the module.
    EXPECT_TRUE(imageio::AdapterLoaded());
    const Decoded oiio = ReadOiio(path, ours.type);
    EXPECT_EQ(ours.names, oiio.names);
    EXPECT_EQ(FirstDifference(ours, oiio.samples), -1);
}

}  // namespace
}  // namespace imageio_test
