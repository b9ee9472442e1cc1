// What a new user meets: typing slips answered with a suggestion, --version, the plug-in given
// by a bare file name, warnings that --quiet does not hide, a run that keys nothing, the
// compositor's count and depth, outputs named as tarnwick's work, and a frame whose main output
// cannot be put in place leaving none of its other outputs behind.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Oracles.h"

namespace tarnwick_cli_test {
namespace {

Image BlueAndGrey(int w = 8, int h = 2) {
    Image im = Image::Make(w, h, 3, Sample::U8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool blue = x < w / 2;
            im.At(x, y, 0) = blue ? 0 : 120;
            im.At(x, y, 1) = blue ? 0 : 120;
            im.At(x, y, 2) = blue ? 255 : 120;
        }
    return im;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> messages;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class Usage : public ScratchTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, MistakesAreNamedWithTheCommandAndASuggestion) {
    WriteImage(Path("in.png"), BlueAndGrey());
    const RunResult r = RunTarnwick(GetParam().args, Dir());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    for (const auto& m : GetParam().messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"in.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Typos, Usage,
    ::testing::Values(
        UsageCase{"command", {"kee", "in.png", "-o", "o.png"}, {"tarnwick: unknown command \"kee\" (did you mean \"key\"?)"}},
        UsageCase{"command_far", {"blur", "in.png"}, {"unknown command \"blur\"", "key, composite, effect, info, farm-plan, configure, about, edit and view"}},
        UsageCase{"option", {"key", "in.png", "-o", "o.png", "--thresold", "3"},
                  {"tarnwick key: unknown option --thresold (did you mean --threshold?)"}},
        UsageCase{"effect_option", {"effect", "in.png", "-o", "o.png", "--colour", "0,0,1"},
                  {"tarnwick effect: unknown option --colour (did you mean --color?)"}},
        // The windowed commands have a parser of their own and word it alike.
        UsageCase{"windowed_option", {"view", "in.png", "--confg", "x.tflt"},
                  {"tarnwick view: unknown option --confg (did you mean --config?)\nUsage: tarnwick view IN"}},
        UsageCase{"missing_output", {"composite", "in.png", "in.png"}, {"tarnwick composite: ", "--output is required"}},
        UsageCase{"threshold_at_frame", {"key", "in.png", "-o", "o.png", "--threshold", "10@3"},
                  {"tarnwick key: --threshold \"10@3\": values at frames (VALUE@FRAME) are for the effect only"}},
        UsageCase{"key_at_frame", {"composite", "in.png", "in.png", "-o", "o.png", "--key", "0,0,255@2"},
                  {"tarnwick composite: --key \"0,0,255@2\": values at frames"}},
        UsageCase{"unknown_format", {"key", "in.png", "-o", "o.xyz"},
                  {"o.xyz: no image format writes files named like this; tarnwick writes", ".exr", ".jpg", ".png", ".tif"}},
        UsageCase{"output_is_a_folder", {"key", "in.png", "-o", "."}, {"tarnwick key: -o \".\": is a folder; name an output file in it"}},
        UsageCase{"matte_names_a_folder", {"key", "in.png", "-o", "o.png", "--matte", "mattes/"},
                  {"--matte \"mattes/\": is a folder"}}));

using Version = ScratchTest;

// Two lines and no more: the tool's version, then the module found and its LibVersion read as
// the host interface version it declares.
TEST_F(Version, GivesTheToolsAndTheLibrarysVersions) {
    const RunResult r = RunTarnwick({"--version"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string plugin = fs::path(TARNWICK_PLUGIN_PATH).lexically_normal().string();
    EXPECT_EQ(r.out, std::string("tarnwick ") + TARNWICK_VERSION + "\nplug-in: " + plugin +
                         " (host interface 3000.7.0, LibVersion 0x0bb80700)\n");
    EXPECT_EQ(r.err, "");
}

using PluginOption = ScratchTest;

TEST_F(PluginOption, ABareNameIsAFileInTheCurrentFolder) {
    fs::copy_file(TARNWICK_PLUGIN_PATH, Path("My.dlv"));
    WriteImage(Path("in.png"), BlueAndGrey());
    RunResult r = RunTarnwick({"key", "in.png", "-o", "o.png", "--plugin", "My.dlv", "--key", "0,0,255", "-q"}, Dir());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadImage(Path("o.png")).At(0, 0, 3), 0);

    WriteBytes(Path("Text.dlv"), "not a module");
    r = RunTarnwick({"key", "in.png", "-o", "p.png", "--plugin", "Text.dlv"}, Dir());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("./Text.dlv: not a plug-in module tarnwick can load"), std::string::npos) << r.err;
    r = RunTarnwick({"info", "--plugin", "None.dlv"}, Dir());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("./None.dlv: cannot load the plug-in: No such file or directory"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("p.png")));
}

using Warnings = ScratchTest;

TEST_F(Warnings, QuietHidesProgressNotWarnings) {
    WriteImage(Path("in.png"), BlueAndGrey());
    const RunResult r = RunTarnwick({"key", P("in.png"), "-o", P("o.png"), "--key", "255,255,0", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: no pixel was keyed"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

struct NothingKeyedCase {
    const char* name;
    std::vector<std::string> args;  // after IN -o OUT
    const char* says;
    double sceneBlue = -1;  // >= 0: the run reads a scene whose key colour is (0, 0, sceneBlue)
};

void PrintTo(const NothingKeyedCase& c, std::ostream* os) { *os << c.name; }

class NothingKeyed : public ScratchTest, public ::testing::WithParamInterface<NothingKeyedCase> {};

// The defaults key pure red (filter) or a blue threshold of 0 keys nothing (effect): the run
// says which key it used and how to find one.
TEST_P(NothingKeyed, WarnsWithTheKeyUsedAndSuggestsPick) {
    const auto& c = GetParam();
    WriteImage(Path("in.png"), BlueAndGrey());
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {P("in.png"), "-o", P("o.png"), "-q"});
    if (c.sceneBlue >= 0) {
        const RunResult saved = RunTarnwick({"effect", P("in.png"), "-o", P("first.png"), "--threshold", "0", "-q",
                                             "--save-scene", P("s.tscene")});
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        nlohmann::json scene = nlohmann::json::parse(ReadBytes(Path("s.tscene")));
        for (auto& o : scene["objects"])
            if (o["kind"] == "paramBlock") o["params"][0]["keys"][0]["value"] = {0.0, 0.0, c.sceneBlue};
        WriteBytes(Path("s.tscene"), scene.dump());
        args.insert(args.end(), {"--scene", P("s.tscene")});
    }
    const RunResult r = RunTarnwick(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("warning: no pixel was keyed (") + c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--pick X,Y"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, NothingKeyed,
    ::testing::Values(NothingKeyedCase{"key_defaults", {"key"}, "key 255,0,0 and thresholds 2,2,2 on the 0..255 scale"},
                      NothingKeyedCase{"effect_threshold_0", {"effect", "--threshold", "0"},
                                       "key 0,0,255 and thresholds 0,0,0 on the 0..255 scale"},
                      // The pass keys on 255 for a channel above 1, and so does the message.
                      NothingKeyedCase{"effect_scene_blue_above_1", {"effect"},
                                       "key 0,0,255 and thresholds 0,0,0 on the 0..255 scale", 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

using CompositeCount = ScratchTest;

// FG and BG the same image: the output equals FG everywhere, yet the keyed count is the FG
// pixels that matched the key (where BG shows through).
TEST_F(CompositeCount, CountsForegroundPixelsThatMatchedTheKey) {
    WriteImage(Path("in.png"), BlueAndGrey(10, 3));
    const RunResult r = RunTarnwick({"composite", P("in.png"), P("in.png"), "-o", P("o.png"), "--key", "0,0,255"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("30 pixels, 15 keyed (50.0%)"), std::string::npos) << r.out;
}

// The summary's keyed count in filter use and for the effect (inverted or not) is the pixels
// the pass keyed: 9 of each 7 x 3 frame here, summed over a sequence's frames.
struct KeyedCountCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

void PrintTo(const KeyedCountCase& c, std::ostream* os) { *os << c.name; }

class KeyedCount : public ScratchTest, public ::testing::WithParamInterface<KeyedCountCase> {};

TEST_P(KeyedCount, IsThePixelsThePassKeyed) {
    for (const char* name : {"in.png", "in.0001.png", "in.0002.png"}) WriteImage(Path(name), BlueAndGrey(7, 3));
    std::vector<std::string> args = GetParam().args;
    for (auto& a : args)
        if (a.rfind("in.", 0) == 0 || a.rfind("out.", 0) == 0) a = P(a);
    const RunResult r = RunTarnwick(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(GetParam().says), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, KeyedCount,
    ::testing::Values(
        KeyedCountCase{"key", {"key", "in.png", "-o", "out.png", "--key", "0,0,255"}, "21 pixels, 9 keyed (42.9%)"},
        KeyedCountCase{"effect", {"effect", "in.png", "-o", "out.png"}, "21 pixels, 9 keyed (42.9%)"},
        KeyedCountCase{"effect_inverted", {"effect", "in.png", "-o", "out.png", "--invert"}, "21 pixels, 9 keyed (42.9%)"},
        KeyedCountCase{"key_sequence", {"key", "in.####.png", "--frames", "1-2", "-o", "out.####.png", "--key", "0,0,255", "-j", "2"},
                       "42 pixels, 18 keyed (42.9%)"},
        KeyedCountCase{"effect_sequence", {"effect", "in.####.png", "--frames", "1-2", "-o", "out.####.png", "--invert"},
                       "42 pixels, 18 keyed (42.9%)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The output keeps the deeper of the two inputs' depths, so a 16-bit foreground over an 8-bit
// background comes through with every bit.
TEST_F(CompositeCount, OutputDepthIsTheDeeperOfTheInputs) {
    Image fg = Image::Make(64, 1, 3, Sample::U16);
    for (int x = 0; x < 64; ++x) fg.At(x, 0, 0) = fg.At(x, 0, 1) = x * 1000 + 7;
    WriteImage(Path("fg.png"), fg);
    WriteImage(Path("bg.png"), Image::Make(64, 1, 3, Sample::U8));
    for (const auto& [a, b] : {std::pair{"fg.png", "bg.png"}, std::pair{"bg.png", "fg.png"}}) {
        SCOPED_TRACE(a);
        const RunResult r = RunTarnwick({"composite", P(a), P(b), "-o", P("o.png"), "--key", "#ff00ff", "--threshold",
                                         "0", "--overwrite", "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image got = ReadImage(Path("o.png"));
        EXPECT_EQ(got.sample, Sample::U16);
        if (std::string(a) == "fg.png") {
            for (int x = 0; x < 64; ++x) ASSERT_EQ(got.At(x, 0, 0), fg.At(x, 0, 0)) << x;
        }
    }
}

using Stills = ScratchTest;

// A still foreground over a background sequence: decoded once and shared by every frame, each
// frame keyed over its own background.
TEST_F(Stills, AStillForegroundServesEveryFrame) {
    WriteImage(Path("fg.png"), BlueAndGrey(10, 3));
    for (int f = 1; f <= 6; ++f) {
        Image bg = Image::Make(10, 3, 3, Sample::U8);
        for (auto& v : bg.v) v = 10 * f;
        char name[32];
        std::snprintf(name, sizeof name, "bg.%04d.png", f);
        WriteImage(Path(name), bg);
    }
    const RunResult r = RunTarnwick({"composite", P("fg.png"), P("bg.####.png"), "--frames", "1-6", "-o",
                                     P("c.####.png"), "--key", "0,0,255", "-j", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("6 frames, 180 pixels, 90 keyed"), std::string::npos) << r.out;
    for (int f = 1; f <= 6; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "c.%04d.png", f);
        const Image got = ReadImage(Path(name));
        EXPECT_EQ(got.At(0, 0, 0), 10 * f) << f;  // keyed: the frame's own background
        EXPECT_EQ(got.At(9, 0, 0), 120) << f;     // the foreground
    }
}

using OutputMetadata = ScratchTest;

TEST_F(OutputMetadata, SoftwareIsTarnwickAndTheRestIsKept) {
    for (const char* ext : {"png", "tif", "exr"}) {
        SCOPED_TRACE(ext);
        const std::string in = P(std::string("in.") + ext), out = P(std::string("out.") + ext);
        WriteImage(in, BlueAndGrey(), {{"Software", "SomeRenderer 9"}, {"Artist", "unit two"}});
        const RunResult r = RunTarnwick({"key", in, "-o", out, "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadAttribute(out, "Software").rfind("tarnwick ", 0), 0u) << ReadAttribute(out, "Software");
        EXPECT_EQ(ReadAttribute(out, "Artist"), "unit two");
    }
}

using Config = ScratchTest;

// Something that is not a regular file is refused before it is read (a device reads forever).
TEST_F(Config, ADeviceIsRefusedBeforeItIsRead) {
    WriteImage(Path("in.png"), BlueAndGrey());
    const RunResult r = RunTarnwick({"key", P("in.png"), "-o", P("o.png"), "--config", "/dev/zero"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("/dev/zero: not a filter settings block"), std::string::npos) << r.err;
}

using SampleMaker = ScratchTest;

TEST_F(SampleMaker, HelpPrintsUsageAndWritesNothing) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(Dir().c_str()) != 0) _exit(127);
        const int o = open("/dev/null", O_WRONLY);
        dup2(o, 1);
        execl(TARNWICK_MAKE_SAMPLE_PATH, TARNWICK_MAKE_SAMPLE_PATH, "--help", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(Files().empty()) << Files().front();
}

using Interrupts = ScratchTest;

// A second Ctrl-C ends the run at once, saying so in one line. Both come while the frame is
// being read, which the first cannot cut short.
TEST_F(Interrupts, ASecondCtrlCSaysOneLineAndExits130) {
    Image big = Image::Make(3000, 2000, 3, Sample::U16);
    std::uint32_t s = 11;
    for (auto& v : big.v) v = (s = s * 1664525u + 1013904223u) >> 16;
    WriteImage(Path("big.tif"), big);
    const auto size = fs::file_size(Path("big.tif"));
    RunningTarnwick run = StartTarnwick({"key", P("big.tif"), "-o", P("out.exr")}, Dir());
    WaitUntilRead(run, size / 8);
    ASSERT_EQ(kill(run.pid, SIGINT), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(run.pid, SIGINT);
    const RunResult r = run.Wait();
    EXPECT_EQ(r.exitCode, 130) << r.err;
    const std::string line = "tarnwick: interrupted again; stopping at once";
    const auto at = r.err.find(line);
    // On a busy machine the first Ctrl-C may have ended the run before the second was sent.
    if (at == std::string::npos && r.err.find("interrupted; finished frames were kept") != std::string::npos)
        GTEST_SKIP() << "the run ended before the second Ctrl-C";
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;
}

using Commit = ScratchTest;

// The main output cannot be put in place (its name was taken while the frame was written): the
// frame fails, and the matte and preview written with it are not left beside it.
TEST_F(Commit, AMainOutputThatCannotBePutInPlaceLeavesNoOtherOutput) {
    Image big = Image::Make(2000, 1500, 3, Sample::U16);
    std::uint32_t s = 5;
    for (auto& v : big.v) v = (s = s * 1664525u + 1013904223u) >> 16;
    WriteImage(Path("big.tif"), big);
    RunningTarnwick run = StartTarnwick(
        {"key", "big.tif", "-o", "o.png", "--matte", "m.png", "--preview", "p.png", "--compression", "9", "-j", "1"},
        Dir());
    // Take the name once the checks before any frame have passed (the input is being read):
    // the main output is put in place first, so the matte and preview must not appear either.
    WaitUntilRead(run, fs::file_size(Path("big.tif")) / 8);
    bool taken = false;
    if (const int fd = open(Path("o.png").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644); fd >= 0) {
        taken = true;
        close(fd);
    }
    const RunResult r = run.Wait();
    if (!taken) GTEST_SKIP() << "the output's name could not be taken";
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("o.png: cannot put the output in place: the file already exists"), std::string::npos) << r.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"big.tif", "o.png"}));
}

}  // namespace
}  // namespace tarnwick_cli_test
