// The colour module through its table, as the tool uses it: the built-in set's transforms held
// to the sRGB standard's curve and to OpenColorIO's on a config that describes the same spaces,
// space names, conventions, displays, and configs that cannot be used.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ColourModule.h"
#include "TestConfig.h"

namespace {

namespace fs = std::filesystem;
using tarnwick_colour::ColourConfig;
using namespace tarnwick_colour_test;

class ColourConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tarnwick-colour-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        configPath_ = (dir_ / "test.ocio").string();
        WriteText(configPath_, kTestConfig);
    }
    void TearDown() override { fs::remove_all(dir_); }

    ColourConfig Open(const std::string& path) {
        std::string error;
        auto c = ColourConfig::Open(path, &error);
        EXPECT_TRUE(c) << error;
        return *c;
    }

    fs::path dir_;
    std::string configPath_;
};

// Values the curve must get right: every 8-bit level, a fine ramp, both sides of the linear
// segment's joint, below 0 and above 1.
std::vector<float> CurveSamples() {
    std::vector<float> v;
    for (int i = 0; i < 256; ++i) v.push_back(float(i) / 255.0f);
    for (int i = 0; i <= 4096; ++i) v.push_back(float(i) / 4096.0f);
    for (float x : {0.04045f, 0.04046f, 0.0031308f, 0.0031309f, -0.5f, -0.01f, 1.5f, 4.0f, 16.0f}) v.push_back(x);
    return v;
}

std::vector<float> Through(const tarnwick_colour::ColourTransform& t, const std::vector<float>& values) {
    std::vector<float> rgba;
    for (float x : values) rgba.insert(rgba.end(), {x, x, x, 0.25f});
    t.Apply(rgba.data(), values.size());
    std::vector<float> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(rgba[4 * i + 3], 0.25f) << "alpha is left alone";
        EXPECT_EQ(rgba[4 * i], rgba[4 * i + 2]);
        out.push_back(rgba[4 * i]);
    }
    return out;
}

TEST_F(ColourConfigTest, BuiltinCurveIsTheStandardsAndOpenColorIOs) {
    const ColourConfig builtin = Open("");
    const ColourConfig ocio = Open(configPath_);
    std::string error;
    const std::vector<float> x = CurveSamples();
    struct Direction {
        const char *builtinFrom, *builtinTo, *ocioFrom, *ocioTo;
        double (*oracle)(double);
    };
    for (const Direction& d : {Direction{"sRGB", "linear", "sRGB Encoded Rec.709", "Linear Rec.709", SrgbDecode},
                               Direction{"linear", "sRGB", "Linear Rec.709", "sRGB Encoded Rec.709", SrgbEncode}}) {
        SCOPED_TRACE(std::string(d.builtinFrom) + " -> " + d.builtinTo);
        auto ours = builtin.Transform(d.builtinFrom, d.builtinTo, &error);
        auto theirs = ocio.Transform(d.ocioFrom, d.ocioTo, &error);
        ASSERT_TRUE(ours && theirs) << error;
        EXPECT_FALSE(ours->Identity());
        const auto a = Through(*ours, x), b = Through(*theirs, x);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double want = d.oracle(x[i]);
            // Ours is the standard's curve to float precision; OpenColorIO's CPU path is held to
            // the error its own fast power function allows.
            EXPECT_NEAR(a[i], want, 1e-6 * std::max(1.0, std::fabs(want))) << "at " << x[i];
            // Below 0 OpenColorIO continues with the slope its own parameters imply (12.923),
            // where the standard's curve, and ours, has 12.92.
            if (x[i] >= 0.0f) {
                EXPECT_NEAR(a[i], b[i], 2e-5 * std::max(1.0, std::fabs(want))) << "at " << x[i];
            }
        }
    }
    // Every 8-bit sRGB level survives the trip to linear and back.
    auto to = builtin.Transform("sRGB", "linear", &error), back = builtin.Transform("linear", "sRGB", &error);
    std::vector<float> levels(x.begin(), x.begin() + 256);
    const auto round = Through(*back, Through(*to, levels));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(std::lround(round[std::size_t(i)] * 255.0f), i);
}

TEST_F(ColourConfigTest, RawAndSameSpaceConvertNothing) {
    const ColourConfig builtin = Open("");
    std::string error;
    for (auto [from, to] : {std::pair{"sRGB", "sRGB"}, {"raw", "linear"}, {"sRGB", "data"}, {"scene_linear", "Linear"}}) {
        auto t = builtin.Transform(builtin.Find(from), builtin.Find(to), &error);
        ASSERT_TRUE(t) << error;
        EXPECT_TRUE(t->Identity()) << from << " -> " << to;
    }
}

TEST_F(ColourConfigTest, SpacesAreFoundByNameAliasRoleAndCase) {
    const ColourConfig builtin = Open("");
    const ColourConfig ocio = Open(configPath_);
    struct Case {
        const ColourConfig* config;
        const char* given;
        const char* found;  // "" for none
    };
    for (const Case& c : {Case{&builtin, "sRGB", "sRGB"}, {&builtin, "SRGB", "sRGB"}, {&builtin, "srgb_texture", "sRGB"},
                          {&builtin, "scene_linear", "linear"}, {&builtin, "lin_srgb", "linear"},
                          {&builtin, "Linear", "linear"}, {&builtin, "data", "raw"}, {&builtin, "ACEScg", ""},
                          {&builtin, "", ""}, {&ocio, "srgb_test", "sRGB Encoded Rec.709"},
                          {&ocio, "scene_linear", "Linear Rec.709"}, {&ocio, "linear rec.709", "Linear Rec.709"},
                          {&ocio, "color_picking", "sRGB Encoded Rec.709"}, {&ocio, "sRGB", ""}}) {
        EXPECT_EQ(c.config->Find(c.given), c.found) << c.given << " in " << c.config->Name();
    }
    EXPECT_EQ(builtin.Spaces(), (std::vector<std::string>{"sRGB", "linear", "raw"}));
    EXPECT_EQ(ocio.Spaces(), (std::vector<std::string>{"Linear Rec.709", "sRGB Encoded Rec.709", "raw"}));
    // Conventions: integer files sRGB, float files scene-linear; no ACES container space here.
    EXPECT_EQ(builtin.Convention(TW_COLOUR_ENCODED), "sRGB");
    EXPECT_EQ(builtin.Convention(TW_COLOUR_SCENE_LINEAR), "linear");
    EXPECT_EQ(builtin.Convention(TW_COLOUR_ACES_CONTAINER), "");
    EXPECT_EQ(ocio.Convention(TW_COLOUR_ENCODED), "sRGB Encoded Rec.709");
    EXPECT_EQ(ocio.Convention(TW_COLOUR_SCENE_LINEAR), "Linear Rec.709");
    EXPECT_EQ(ocio.Convention(TW_COLOUR_ACES_CONTAINER), "");

    const std::string unknown = ocio.UnknownSpace("ACEScg");
    for (const std::string& part : {std::string("\"ACEScg\""), configPath_, std::string("Linear Rec.709, sRGB Encoded Rec.709, raw")})
        EXPECT_NE(unknown.find(part), std::string::npos) << unknown;
}

// The viewer asks for a file's space on every frame: a name found is the config's own string
// from its list of spaces, the same each time, so asking keeps nothing more.
TEST_F(ColourConfigTest, FindingASpaceAgainKeepsNothingMore) {
    std::string error;
    const TwColourApi* api = tarnwick_colour::ColourModule(&error);
    ASSERT_TRUE(api) << error;
    for (const std::string& path : {std::string(), configPath_}) {
        TwColourConfig* c = api->OpenConfig(path.c_str(), nullptr, 0);
        ASSERT_TRUE(c) << path;
        for (const char* given : {"scene_linear", "color_picking", "srgb_test", "Linear Rec.709", "linear rec.709",
                                  "sRGB", "lin_srgb", "raw"}) {
            const char* first = api->FindSpace(c, given);
            if (!first) continue;
            int listed = -1;
            for (int i = 0; i < api->SpaceCount(c); ++i)
                if (api->SpaceName(c, i) == first) listed = i;
            EXPECT_GE(listed, 0) << given << " in " << api->ConfigName(c) << ": not the config's own string";
            for (int k = 0; k < 1000; ++k) ASSERT_EQ(api->FindSpace(c, given), first) << given;
        }
        api->CloseConfig(c);
    }
}

TEST_F(ColourConfigTest, DisplaysAndViewsComeFromTheConfig) {
    const ColourConfig builtin = Open("");
    const ColourConfig ocio = Open(configPath_);
    EXPECT_EQ(ocio.Displays(), (std::vector<std::string>{"sRGB Monitor", "Flat"}));
    EXPECT_EQ(ocio.Views("sRGB Monitor"), (std::vector<std::string>{"Standard", "Raw"}));
    EXPECT_EQ(builtin.Displays(), (std::vector<std::string>{"sRGB"}));
    EXPECT_EQ(builtin.Views("sRGB"), (std::vector<std::string>{"Standard", "Raw"}));
    std::string error;
    const std::vector<float> x{0.0f, 0.01f, 0.18f, 0.5f, 1.0f};
    for (const ColourConfig* c : {&builtin, &ocio}) {
        const std::string linear = c->Convention(TW_COLOUR_SCENE_LINEAR);
        const std::string display = c->Displays().front();
        auto standard = c->DisplayTransform(linear, display, "Standard", &error);
        auto raw = c->DisplayTransform(linear, display, "Raw", &error);
        ASSERT_TRUE(standard && raw) << error;
        EXPECT_TRUE(raw->Identity());
        const auto shown = Through(*standard, x);
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(shown[i], SrgbEncode(x[i]), 2e-5) << c->Name();
    }
    EXPECT_FALSE(ocio.DisplayTransform("Linear Rec.709", "No Such Display", "Standard", &error));
    EXPECT_NE(error.find("No Such Display"), std::string::npos) << error;
}

TEST_F(ColourConfigTest, UnusableConfigsNameTheirFile) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason;  // a part of OpenColorIO's reason
    };
    std::string broken = kTestConfig;
    broken.replace(broken.find("scene_linear: Linear Rec.709"), 28, "scene_linear: Not A Space");
    for (const Case& c : {Case{"damaged.ocio", "ocio_profile_version: 2\ncolorspaces: [\n", "yaml"},
                          Case{"badrole.ocio", broken, "Not A Space"}, Case{"empty.ocio", "", ""}}) {
        const fs::path path = dir_ / c.name;
        WriteText(path, c.text);
        std::string error;
        EXPECT_FALSE(ColourConfig::Open(path.string(), &error)) << c.name;
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
