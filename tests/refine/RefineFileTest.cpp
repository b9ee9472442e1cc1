// The refinement settings file: what it writes reads back the same, and every damaged or
// hostile text is an error that says what is wrong, never a crash or a silent default.
#include <gtest/gtest.h>

#include <string>

#include "refine/RefineFile.h"

namespace {

using namespace tarnwick_refine;

TEST(RefineFile, WhatIsWrittenReadsBack) {
    RefineSettings s = RefineDefaults();
    s.despillLimit = DespillLimit::Max;
    s.despillStrength = 0.25;
    s.feather = 10;
    s.garbage = MaskSource{PixelRect{1, 2, 30, 40}, {}};
    s.holdout = MaskSource{std::nullopt, "hold.####.png"};
    s.keepAlpha = true;
    RefineSettings back;
    std::string error;
    ASSERT_TRUE(ParseRefineSettings(RefineSettingsJson(s), &back, &error)) << error;
    EXPECT_EQ(back, s);
}

TEST(RefineFile, KeysLeftOutKeepTheirValues) {
    RefineSettings s;
    s.grow = 3;
    std::string error;
    ASSERT_TRUE(ParseRefineSettings(R"({"version": 1, "softness": 12})", &s, &error)) << error;
    EXPECT_EQ(s.softness, 12);
    EXPECT_EQ(s.grow, 3);
    EXPECT_EQ(s.distance, KeyDistance::Box);
    ASSERT_TRUE(ParseRefineSettings(R"({"version": 1, "distance": "difference"})", &s, &error)) << error;
    EXPECT_EQ(s.distance, KeyDistance::Difference);
    EXPECT_EQ(s.softness, 12);
}

TEST(RefineFile, BadTextsSayWhatIsWrong) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "not JSON"},
        {"{\"version\": 1, ", "not JSON"},
        {"[1, 2]", "JSON object"},
        {"{}", "no \"version\""},
        {"{\"version\": 2}", "\"version\" 2"},
        {"{\"version\": \"1\"}", "\"version\""},
        {"{\"version\": 1, \"softnes\": 3}", "unknown key \"softnes\""},
        {"{\"version\": 1, \"softness\": -1}", "\"softness\""},
        {"{\"version\": 1, \"softness\": 1e300}", "\"softness\""},
        {"{\"version\": 1, \"softness\": 18446744073709551615}", "\"softness\""},
        {"{\"version\": 1, \"screen_light\": [1.5, 0.5]}", "LO is above HI"},
        {"{\"version\": 1, \"screen_light\": [1]}", "\"screen_light\""},
        {"{\"version\": 1, \"despill_strength\": 2}", "outside 0..1"},
        {"{\"version\": 1, \"despill_limit\": \"most\"}", "\"despill_limit\""},
        {"{\"version\": 1, \"distance\": \"chroma\"}", "\"distance\""},
        {"{\"version\": 1, \"distance\": 1}", "\"distance\""},
        {"{\"version\": 1, \"despill\": 1}", "\"despill\""},
        {"{\"version\": 1, \"feather\": 5000}", "\"feather\""},
        {"{\"version\": 1, \"garbage\": [0, 0, 0, 5]}", "\"garbage\""},
        {"{\"version\": 1, \"garbage\": \"\"}", "\"garbage\""},
        {"{\"version\": 1, \"holdout\": {\"x\": 1}}", "\"holdout\""},
    };
    for (const auto& c : cases) {
        RefineSettings s;
        const RefineSettings before = s;
        std::string error;
        EXPECT_FALSE(ParseRefineSettings(c.text, &s, &error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(s, before) << "a refused file changed the settings: " << c.text;
    }
}

TEST(RefineSettingsCheck, NamesTheOption) {
    const struct {
        void (*change)(RefineSettings&);
        const char* option;
    } cases[] = {
        {[](RefineSettings& s) { s.softness = 256; }, "--softness"},
        {[](RefineSettings& s) { s.lightLo = 2, s.lightHi = 1; }, "--screen-light"},
        {[](RefineSettings& s) { s.despillStrength = -0.1; }, "--despill-strength"},
        {[](RefineSettings& s) { s.shrink = -1; }, "--shrink"},
        {[](RefineSettings& s) { s.grow = -1; }, "--grow"},
        {[](RefineSettings& s) { s.feather = -3; }, "--feather"},
        {[](RefineSettings& s) { s.despeckle = -3; }, "--despeckle"},
    };
    for (const auto& c : cases) {
        RefineSettings s;
        c.change(s);
        const std::string problem = CheckRefineSettings(s);
        EXPECT_EQ(problem.rfind(c.option, 0), 0u) << problem;
    }
    EXPECT_EQ(CheckRefineSettings(RefineDefaults()), "");
}

TEST(RefineFile, TheFileBesideASettingsFileTakesItsNameWithItsOwnExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"shot.tflt", "shot.refine.json"},
        {"/a/b.c/shot.tflt", "/a/b.c/shot.refine.json"},
        {"/a/b.c/shot", "/a/b.c/shot.refine.json"},  // a dot in a folder is not the file's extension
        {"shot.v2.tscene", "shot.v2.refine.json"},
        {"/a/.hidden", "/a/.hidden.refine.json"},
        {"noext", "noext.refine.json"},
    };
    for (auto [settings, beside] : cases) EXPECT_EQ(RefineFileBeside(settings), beside) << settings;
}

}  // namespace
