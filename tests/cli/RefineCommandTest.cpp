// tarnwick key and composite with the matte refinement stage, run as people run them: with no
// refinement (or a stage that changes nothing) the outputs are the same bytes as before; each
// stage does what its option says; bad values and bad files are refused naming them.
#include <cmath>

#include "CliSupport.h"

namespace tarnwick_cli_test {
namespace {

const char* kGreen = "51,184,64";

// A green backing (some pixels in shadow), a skin-coloured block, a band of pixels part way
// between the two, and a one-pixel speck.
Image Plate(int w, int h, bool alpha = false) {
    Image im = Image::Make(w, h, alpha ? 4 : 3, Sample::U8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double rgb[3] = {51, 184, 64};
            if (x < 4) for (double& v : rgb) v *= 0.6;  // shadow
            const double skin[3] = {220, 160, 128};
            const double mix = x >= 10 && x < 20 ? 1.0 : x >= 20 && x < 24 ? (24 - x) / 5.0 : 0.0;
            for (int c = 0; c < 3; ++c) im.At(x, y, c) = std::round(rgb[c] * (1 - mix) + skin[c] * mix);
            if (x == 28 && y == 3) for (int c = 0; c < 3; ++c) im.At(x, y, c) = 200;
            if (alpha) im.At(x, y, 3) = y == 0 ? 0 : 255;
        }
    return im;
}

class RefineCommand : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        WriteImage(P("plate.png"), Plate(32, 8));
    }
    RunResult Key(std::vector<std::string> extra, const std::string& out = "out.png") {
        std::vector<std::string> args = {"key", P("plate.png"), "-o", P(out), "-q", "--key", kGreen, "--threshold", "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTarnwick(args);
    }
};

TEST_F(RefineCommand, AStageThatChangesNothingWritesThePassesBytes) {
    ASSERT_EQ(Key({}, "plain.png").exitCode, 0);
    // Each runs the stage, which makes the matte again from the colours by the pass's rule.
    const std::vector<std::vector<std::string>> noChange = {
        {"--despeckle", "1"}, {"--softness", "0", "--screen-light", "1,1", "--feather", "0", "--despeckle", "1"},
        {"--garbage", "0,0,32,8"}, {"--despill-strength", "0"}};
    for (const auto& extra : noChange) {
        const RunResult r = Key(extra, "staged.png");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadBytes(Path("staged.png")), ReadBytes(Path("plain.png"))) << extra.front();
        fs::remove(Path("staged.png"));
    }
    // Compositor use over an opaque background: the over gives the plug-in's replacement.
    WriteImage(P("bg.png"), Image::Make(32, 8, 3, Sample::U8));
    const std::vector<std::string> comp = {"composite", P("plate.png"), P("bg.png"), "-q", "--key", kGreen,
                                           "--threshold", "20", "-o"};
    auto with = [&](std::vector<std::string> a, const std::string& out, std::vector<std::string> extra) {
        a.push_back(P(out));
        a.insert(a.end(), extra.begin(), extra.end());
        return RunTarnwick(a);
    };
    ASSERT_EQ(with(comp, "comp.png", {}).exitCode, 0);
    ASSERT_EQ(with(comp, "comp-staged.png", {"--despeckle", "1"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(Path("comp-staged.png")), ReadBytes(Path("comp.png")));
}

TEST_F(RefineCommand, EachStageDoesWhatItsOptionSays) {
    ASSERT_EQ(Key({}, "hard.png").exitCode, 0);
    const Image hard = ReadImage(Path("hard.png"));
    EXPECT_EQ(hard.At(1, 1, 3), 255) << "the shadowed backing is outside the hard key";
    EXPECT_EQ(hard.At(28, 3, 3), 255) << "the speck is kept by the hard key";

    ASSERT_EQ(Key({"--screen-light", "0.5,1.2"}, "light.png").exitCode, 0);
    EXPECT_EQ(ReadImage(Path("light.png")).At(1, 1, 3), 0) << "the key follows the shadow";

    ASSERT_EQ(Key({"--softness", "60"}, "soft.png").exitCode, 0);
    const Image soft = ReadImage(Path("soft.png"));
    const double edge = soft.At(22, 2, 3);
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255) << "the band between backing and skin is partly transparent";
    EXPECT_EQ(soft.At(12, 2, 3), 255);

    ASSERT_EQ(Key({"--despeckle", "4"}, "clean.png").exitCode, 0);
    EXPECT_EQ(ReadImage(Path("clean.png")).At(28, 3, 3), 0) << "the speck is removed";

    ASSERT_EQ(Key({"--softness", "60", "--despill"}, "despill.png").exitCode, 0);
    const Image despilled = ReadImage(Path("despill.png"));
    EXPECT_LE(despilled.At(22, 2, 1), (despilled.At(22, 2, 0) + despilled.At(22, 2, 2)) / 2 + 1)
        << "green held to the average of red and blue on a partly kept pixel";
    EXPECT_EQ(despilled.At(12, 2, 0), 220) << "skin has no spill to take";

    ASSERT_EQ(Key({"--holdout", "5,0,3,8", "--garbage", "0,0,26,8"}, "masks.png").exitCode, 0);
    const Image masked = ReadImage(Path("masks.png"));
    EXPECT_EQ(masked.At(8, 2, 3), 0);
    EXPECT_EQ(masked.At(6, 2, 3), 255) << "inside the holdout";
    EXPECT_EQ(masked.At(28, 3, 3), 0) << "outside the garbage matte";

    ASSERT_EQ(Key({"--grow", "2"}, "grow.png").exitCode, 0);
    EXPECT_EQ(ReadImage(Path("grow.png")).At(26, 3, 3), 255) << "two pixels from the speck";
}

TEST_F(RefineCommand, KeepAlphaAndTheRealOver) {
    WriteImage(P("fg.png"), Plate(32, 8, true));
    ASSERT_EQ(RunTarnwick({"key", P("fg.png"), "-o", P("kept.png"), "-q", "--key", kGreen, "--threshold", "20",
                           "--keep-alpha"}).exitCode, 0);
    const Image kept = ReadImage(Path("kept.png"));
    EXPECT_EQ(kept.At(12, 0, 3), 0) << "the input's own transparent row stays transparent";
    EXPECT_EQ(kept.At(12, 1, 3), 255);

    Image bg = Image::Make(32, 8, 3, Sample::U8);
    for (double& v : bg.v) v = 10;
    WriteImage(P("bg.png"), bg);
    ASSERT_EQ(RunTarnwick({"composite", P("fg.png"), P("bg.png"), "-o", P("over.png"), "-q", "--key", kGreen,
                           "--threshold", "20", "--softness", "60"}).exitCode, 0);
    const Image over = ReadImage(Path("over.png"));
    EXPECT_EQ(over.At(12, 0, 0), 10) << "FG's own transparent pixels show BG";
    EXPECT_EQ(over.At(12, 1, 0), 220);
    EXPECT_EQ(over.At(5, 1, 0), 10) << "the backing shows BG";
    EXPECT_GT(over.At(22, 1, 0), 10) << "a partly kept FG pixel is mixed with BG";
    EXPECT_LT(over.At(22, 1, 0), over.At(21, 1, 0));
}

TEST_F(RefineCommand, BadValuesAreOptionErrorsNamingTheOption) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--softness", "-1"}, "--softness"},
        {{"--softness", "256"}, "--softness"},
        {{"--screen-light", "1.5,0.5"}, "--screen-light"},
        {{"--screen-light", "bright"}, "--screen-light"},
        {{"--despill-strength", "1.5"}, "--despill-strength"},
        {{"--despill-strength", "-0.1"}, "--despill-strength"},
        {{"--despill-limit", "most"}, "--despill-limit"},
        {{"--distance", "chroma"}, "--distance"},
        {{"--shrink", "-1"}, "--shrink"},
        {{"--grow", "-2"}, "--grow"},
        {{"--feather", "-3"}, "--feather"},
        {{"--despeckle", "-1"}, "--despeckle"},
        {{"--garbage", "1,2,3"}, "--garbage"},
        {{"--holdout", "0,0,0,5"}, "--holdout"},
    };
    for (const auto& [extra, option] : cases) {
        const RunResult r = Key(extra);
        EXPECT_EQ(r.exitCode, 2) << extra.front() << " " << extra.back() << ": " << r.err;
        EXPECT_NE(r.err.find(option), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Path("out.png")));
    }
}

TEST_F(RefineCommand, SettingsFileRoundTripsAndBadFilesAreNamed) {
    ASSERT_EQ(Key({"--refine", "--feather", "2", "--save-refine", P("shot.json")}, "direct.png").exitCode, 0);
    const std::string saved = ReadBytes(Path("shot.json"));
    EXPECT_NE(saved.find("\"version\": 1"), std::string::npos) << saved;
    ASSERT_EQ(Key({"--refine-file", P("shot.json")}, "from-file.png").exitCode, 0);
    EXPECT_EQ(ReadBytes(Path("from-file.png")), ReadBytes(Path("direct.png")));

    const std::vector<std::pair<std::string, std::string>> bad = {
        {"{\"version\": 1, ", "not JSON"},
        {"{\"version\": 1, \"feathr\": 3}", "unknown key \"feathr\""},
        {"{\"softness\": 3}", "no \"version\""},
        {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "not JSON"},
        {std::string(2 << 20, ' '), "larger than 1 MiB"},
    };
    for (const auto& [text, says] : bad) {
        WriteBytes(Path("bad.json"), text);
        const RunResult r = Key({"--refine-file", P("bad.json")});
        EXPECT_EQ(r.exitCode, 1) << says;
        EXPECT_NE(r.err.find(P("bad.json")), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Path("out.png")));
    }
    const RunResult missing = Key({"--refine-file", P("none.json")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("none.json"), std::string::npos);
}

TEST_F(RefineCommand, MaskFilesOfAnotherSizeOrDamagedAreSaidBeforeAnyFrame) {
    Image mask = Image::Make(32, 8, 1, Sample::U8);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 8; ++y) mask.At(x, y, 0) = 255;
    WriteImage(P("mask.png"), mask);
    ASSERT_EQ(Key({"--garbage", P("mask.png")}).exitCode, 0);
    const Image out = ReadImage(Path("out.png"));
    EXPECT_EQ(out.At(12, 2, 3), 255);
    EXPECT_EQ(out.At(20, 2, 3), 0) << "outside the mask's white half";
    fs::remove(Path("out.png"));

    WriteImage(P("small.png"), Image::Make(16, 8, 1, Sample::U8));
    RunResult r = Key({"--holdout", P("small.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("small.png is 16 x 8"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no frame was run"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));

    WriteBytes(Path("broken.png"), ReadBytes(Path("mask.png")).substr(0, 40));
    r = Key({"--garbage", P("broken.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("broken.png"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
}

TEST_F(RefineCommand, TheEffectGetsDespillCleanupAndMasksOnly) {
    const std::vector<std::string> fx = {"effect", P("plate.png"), "-q", "--color", kGreen, "--threshold", "20", "-o"};
    auto run = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> a = fx;
        a.push_back(P(out));
        a.insert(a.end(), extra.begin(), extra.end());
        return RunTarnwick(a);
    };
    ASSERT_EQ(run("fx.png", {}).exitCode, 0);
    ASSERT_EQ(run("fx-staged.png", {"--despeckle", "1"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(Path("fx-staged.png")), ReadBytes(Path("fx.png")));
    EXPECT_EQ(ReadImage(Path("fx.png")).At(28, 3, 3), 255);
    ASSERT_EQ(run("fx-clean.png", {"--despeckle", "4", "--garbage", "0,0,32,4"}).exitCode, 0);
    const Image clean = ReadImage(Path("fx-clean.png"));
    EXPECT_EQ(clean.At(28, 3, 3), 0) << "the speck is removed";
    EXPECT_EQ(clean.At(12, 5, 3), 0) << "outside the garbage matte";
    EXPECT_EQ(clean.At(12, 2, 3), 255);
    const RunResult soft = run("fx-soft.png", {"--softness", "3"});
    EXPECT_EQ(soft.exitCode, 2) << "soft edges belong to the filter's rule";
    EXPECT_NE(soft.err.find("--softness"), std::string::npos) << soft.err;
}

// A refinement file given to the effect that sets the filter's key's settings is refused before
// any work, naming the file and each such key, as the options themselves are unknown to the
// effect (--keep-alpha among them): the effect's pass keys by its own rule and sets every
// pixel's alpha, so none of them could be applied. A file that leaves them at their defaults,
// as tarnwick key --save-refine writes one, is read.
TEST_F(RefineCommand, TheEffectRefusesTheFiltersKeySettingsInARefinementFile) {
    const std::vector<std::string> fx = {"effect", P("plate.png"), "-q", "--color", kGreen, "--threshold", "20", "-o",
                                         P("fx.png")};
    auto effect = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = fx;
        a.insert(a.end(), extra.begin(), extra.end());
        return RunTarnwick(a);
    };
    const struct {
        const char* text;
        const char* said;
    } refused[] = {
        {R"({"version": 1, "despill": true, "keep_alpha": true})", R"("keep_alpha" belongs to the filter's key)"},
        {R"({"version": 1, "softness": 3})", R"("softness" belongs to the filter's key)"},
        {R"({"version": 1, "screen_light": [0.5, 1.5], "distance": "difference", "keep_alpha": true})",
         R"("screen_light", "distance" and "keep_alpha" belong to the filter's key)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        WriteBytes(Path("fx.json"), c.text);
        const RunResult r = effect({"--refine-file", P("fx.json")});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("--refine-file " + P("fx.json") + ": " + c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the effect keys by its own rule"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Path("fx.png"))) << "refused before any work";
    }
    const RunResult option = effect({"--keep-alpha"});
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_NE(option.err.find("unknown option --keep-alpha"), std::string::npos) << option.err;

    // What tarnwick key saves with despill alone names every key, the filter's at their defaults.
    ASSERT_EQ(Key({"--despill", "--save-refine", P("saved.json")}).exitCode, 0);
    ASSERT_NE(ReadBytes(Path("saved.json")).find(R"("keep_alpha": false)"), std::string::npos);
    ASSERT_EQ(effect({"--refine-file", P("saved.json")}).exitCode, 0);
    fs::rename(Path("fx.png"), Path("fx-file.png"));
    ASSERT_EQ(effect({"--despill"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(Path("fx-file.png")), ReadBytes(Path("fx.png")));
}

TEST_F(RefineCommand, AveragedPickAndAutoKeySayTheKeyTheyChose) {
    RunResult r = RunTarnwick({"key", P("plate.png"), "-o", P("pick.png"), "--pick", "14,4:2", "--threshold", "20"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("key colour 220,160,128 (averaged around --pick 14,4:2)"), std::string::npos) << r.err;

    r = RunTarnwick({"key", P("plate.png"), "-o", P("auto.png"), "--auto-key", "--threshold", "20"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("key colour 51,184,64 (estimated from the backing of"), std::string::npos) << r.err;
    ASSERT_EQ(Key({}, "given.png").exitCode, 0);
    EXPECT_EQ(ReadBytes(Path("auto.png")), ReadBytes(Path("given.png")));

    const std::vector<std::vector<std::string>> refused = {
        {"--pick", "1,1:x"}, {"--pick", "1,1:65"}, {"--pick", "40,1:1"}, {"--auto-key", "--pick", "1,1"}};
    for (const auto& extra : refused) {
        std::vector<std::string> args = {"key", P("plate.png"), "-o", P("bad.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        r = RunTarnwick(args);
        EXPECT_EQ(r.exitCode, 2) << extra.back() << ": " << r.err;
        EXPECT_NE(r.err.find("--pick"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Path("bad.png")));
    }
}

TEST_F(RefineCommand, MaskSequencesAreMatchedFrameByFrame) {
    for (int f : {1, 2, 3}) {
        fs::copy_file(Path("plate.png"), Path("plate.000" + std::to_string(f) + ".png"));
        // Frame 1 keeps the left half, frame 2 the right; frame 3's mask is the wrong size.
        Image mask = Image::Make(f == 3 ? 16 : 32, 8, 1, Sample::U8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < mask.width; ++x) mask.At(x, y, 0) = (f == 1) == (x < 16) ? 255 : 0;
        WriteImage(P("mask.000" + std::to_string(f) + ".png"), mask);
    }
    const RunResult r = RunTarnwick({"key", P("plate.####.png"), "-o", P("out.####.png"), "-q", "--key", kGreen,
                                     "--threshold", "20", "--garbage", P("mask.####.png"), "-j", "1"});
    EXPECT_EQ(r.exitCode, 1) << "frame 3's mask is not the frame's size";
    EXPECT_NE(r.err.find("mask.0003.png is 16 x 8"), std::string::npos) << r.err;
    const Image one = ReadImage(Path("out.0001.png")), two = ReadImage(Path("out.0002.png"));
    EXPECT_EQ(one.At(12, 2, 3), 255);
    EXPECT_EQ(one.At(28, 3, 3), 0);
    EXPECT_EQ(two.At(12, 2, 3), 0);
    EXPECT_EQ(two.At(28, 3, 3), 255);
    EXPECT_FALSE(fs::exists(Path("out.0003.png")));
}

}  // namespace
}  // namespace tarnwick_cli_test
