// What an input's header says is carried to every output, whatever the two formats: the
// resolution, the ICC profile, the orientation and the common texts, and, from one OpenEXR file
// to another, every header attribute with its type. Inputs are written and outputs read with
// OpenImageIO, as other tools would.
#include <OpenImageIO/imageio.h>

#include <cmath>

#include "CliSupport.h"

namespace tarnwick_cli_test {
namespace {

// A small but well-formed ICC profile: a header and one tag (the white point), what readers check.
std::vector<unsigned char> Profile() {
    std::vector<unsigned char> p(164, 0);
    p[3] = 164;                                    // size
    p[8] = 2, p[9] = 0x10;                         // version 2.1
    std::memcpy(&p[12], "mntrRGB XYZ ", 12);       // display, RGB, XYZ connection space
    std::memcpy(&p[36], "acsp", 4);
    const unsigned char d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    std::memcpy(&p[68], d50, 12);                  // the connection space's illuminant
    p[131] = 1;                                    // one tag: wtpt at 144, 20 bytes
    std::memcpy(&p[132], "wtpt", 4);
    p[139] = 144, p[143] = 20;
    std::memcpy(&p[144], "XYZ ", 4);
    std::memcpy(&p[152], d50, 12);
    return p;
}

struct MetadataCase {
    const char* name;
    const char* in;
    const char* out;
    // The output format holds an ICC profile (the PNG reader used to check outputs, libpng,
    // refuses a profile this small, so PNG outputs are not checked for one).
    bool icc = true;
    bool orientation = true;  // and an orientation
};

void PrintTo(const MetadataCase& c, std::ostream* os) { *os << c.name; }

class CarriedMetadata : public ScratchTest, public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(CarriedMetadata, IsCarriedFromInputToOutput) {
    const MetadataCase& c = GetParam();
    const auto profile = Profile();
    {
        OIIO::ImageSpec spec(16, 8, 3, OIIO::TypeDesc::UINT8);
        spec.attribute("XResolution", 300.0f);
        spec.attribute("YResolution", 300.0f);
        spec.attribute("ResolutionUnit", "in");
        spec.attribute("Orientation", 6);
        spec.attribute("Artist", "unit two");
        spec.attribute("Copyright", "the studio");
        spec.attribute("ImageDescription", "plate 12A");
        spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(profile.size())), profile.data());
        std::vector<unsigned char> px(16 * 8 * 3, 90);
        auto out = OIIO::ImageOutput::create(P(c.in));
        ASSERT_TRUE(out && out->open(P(c.in), spec) && out->write_image(OIIO::TypeDesc::UINT8, px.data()) && out->close());
    }
    // A format without alpha takes the opaque composite of the input over itself, which keeps
    // the background's metadata; the keyed image's alpha would be lost there.
    const bool alpha = !OIIO::Strutil::ends_with(c.out, ".jpg");
    const RunResult r = alpha ? RunTarnwick({"key", P(c.in), "-o", P(c.out), "-q"})
                              : RunTarnwick({"composite", P(c.in), P(c.in), "-o", P(c.out), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto in = OIIO::ImageInput::open(P(c.out));
    ASSERT_TRUE(in) << OIIO::geterror();
    const OIIO::ImageSpec& s = in->spec();
    EXPECT_NEAR(s.get_float_attribute("XResolution"), 300.0f, 0.01f);
    EXPECT_NEAR(s.get_float_attribute("YResolution"), 300.0f, 0.01f);
    EXPECT_TRUE(OIIO::Strutil::starts_with(s.get_string_attribute("ResolutionUnit"), "in"))
        << s.get_string_attribute("ResolutionUnit");
    if (c.orientation) {
        EXPECT_EQ(s.get_int_attribute("Orientation"), 6);
    }
    EXPECT_EQ(s.get_string_attribute("Artist"), "unit two");
    EXPECT_EQ(s.get_string_attribute("Copyright"), "the studio");
    EXPECT_EQ(s.get_string_attribute("ImageDescription"), "plate 12A");
    EXPECT_EQ(std::string(s.get_string_attribute("Software")).rfind("tarnwick ", 0), 0u) << s.get_string_attribute("Software");
    if (c.icc) {
        const OIIO::ParamValue* icc = s.find_attribute("ICCProfile");
        ASSERT_NE(icc, nullptr);
        const auto* bytes = static_cast<const unsigned char*>(icc->data());
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + icc->type().size()), profile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CarriedMetadata,
    ::testing::Values(MetadataCase{"tiff_to_tiff", "in.tif", "out.tif"}, MetadataCase{"tiff_to_png", "in.tif", "out.png", false},
                      MetadataCase{"png_to_tiff", "in.png", "out.tif", true, false},
                      MetadataCase{"jpeg_to_png", "in.jpg", "out.png", false}, MetadataCase{"tiff_to_jpeg", "in.tif", "out.jpg"},
                      MetadataCase{"png_to_jpeg", "in.png", "out.jpg", true, false},
                      MetadataCase{"tiff_to_exr", "in.tif", "out.exr", false}),
    [](const ::testing::TestParamInfo<MetadataCase>& i) { return std::string(i.param.name); });

using ExrHeaders = ScratchTest;

// From one OpenEXR file to another, attributes of every type come through as they were.
TEST_F(ExrHeaders, KeepEveryAttributeWithItsType) {
    {
        OIIO::ImageSpec spec(16, 8, 4, OIIO::TypeDesc::HALF);
        spec.attribute("owner", "the studio");
        spec.attribute("shot", "sq010_sh020");
        spec.attribute("renderSamples", 512);
        spec.attribute("exposure", 1.5f);
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
        spec.attribute("worldToCamera", OIIO::TypeDesc::TypeMatrix, m);
        const float chroma[8] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};
        spec.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8), chroma);
        std::vector<float> px(16 * 8 * 4, 0.25f);
        auto out = OIIO::ImageOutput::create(P("in.exr"));
        ASSERT_TRUE(out && out->open(P("in.exr"), spec) && out->write_image(OIIO::TypeDesc::FLOAT, px.data()) && out->close());
    }
    const RunResult r = RunTarnwick({"key", P("in.exr"), "-o", P("out.exr"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto a = OIIO::ImageInput::open(P("in.exr")), b = OIIO::ImageInput::open(P("out.exr"));
    ASSERT_TRUE(a && b);
    for (const char* name : {"Copyright", "shot", "renderSamples", "exposure", "worldToCamera", "chromaticities"}) {
        const OIIO::ParamValue* x = a->spec().find_attribute(name);
        const OIIO::ParamValue* y = b->spec().find_attribute(name);
        ASSERT_NE(x, nullptr) << name;
        ASSERT_NE(y, nullptr) << name << " was lost";
        EXPECT_EQ(x->type(), y->type()) << name;
        EXPECT_EQ(std::memcmp(x->data(), y->data(), x->type().size()), 0) << name;
    }
}

}  // namespace
}  // namespace tarnwick_cli_test
