// The checks made before any frame is read: every problem is said once, however many frames
// share it, with exit 2 for outputs that cannot be written as asked and 1 for inputs that are
// missing or unreadable, and nothing is written. --skip-existing skips only frames that are
// wholly done.
#include <sys/stat.h>

#include <algorithm>

#include "CliSupport.h"
#include "LimitedRun.h"

namespace tarnwick_cli_test {
namespace {

constexpr int kFrames = 20;

std::string Name(const char* stem, int f, const char* ext = "png") {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%04d.%s", stem, f, ext);
    return buf;
}

Image Plate() {
    Image im = Image::Make(8, 4, 3, Sample::U8);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 4; ++y) im.At(x, y, 2) = x < 4 ? 255 : 10;
    return im;
}

std::size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

struct PreflightCase {
    const char* name;
    std::vector<std::string> args;  // after "key plate.####.png --frames 1-20"
    std::vector<std::string> messages;
    int exitCode;
    enum Prepare { Nothing, AllOutputsExist, OutputFolderIsAFile } prepare = Nothing;
};

void PrintTo(const PreflightCase& c, std::ostream* os) { *os << c.name; }

class Preflight : public ScratchTest, public ::testing::WithParamInterface<PreflightCase> {};

TEST_P(Preflight, SaysEachProblemOnceAndWritesNothing) {
    const PreflightCase& c = GetParam();
    for (int f = 1; f <= kFrames; ++f) WriteImage(Path(Name("plate", f)), Plate());
    if (c.prepare == PreflightCase::AllOutputsExist)
        for (int f = 1; f <= kFrames; ++f) WriteBytes(Path(Name("k", f)), "earlier");
    if (c.prepare == PreflightCase::OutputFolderIsAFile) WriteBytes(Path("file"), "x");
    const auto before = Files();
    std::vector<std::string> args{"key", "plate.####.png", "--frames", "1-20"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunTarnwick(args, Dir());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const auto& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << "missing \"" << m << "\":\n" << r.err;
    EXPECT_EQ(Lines(r.err), c.messages.size()) << r.err;
    EXPECT_EQ(Files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Preflight,
    ::testing::Values(
        PreflightCase{"missing_output_folder", {"-o", "out/k.####.png"}, {"out/k.0001.png: the folder out does not exist"}, 2},
        PreflightCase{"output_folder_is_a_file", {"-o", "file/k.####.png"}, {"file/k.0001.png: file is a file, not a folder"}, 2,
                      PreflightCase::OutputFolderIsAFile},
        PreflightCase{"outputs_exist", {"-o", "k.####.png"},
                      {"frame 1: k.0001.png: already exists; use --overwrite to replace it (or --skip-existing to keep "
                       "finished frames) (and 19 more like it)"},
                      2, PreflightCase::AllOutputsExist},
        PreflightCase{"matte_is_the_output", {"-o", "k.####.png", "--matte", "k.%04d.png"},
                      {"frame 1: k.0001.png: written twice in this run (--matte names a file another output writes); "
                       "give each output its own name (and 19 more like it)"},
                      2},
        PreflightCase{"preview_is_the_matte", {"-o", "k.####.png", "--matte", "m.####.png", "--preview", "m.####.png"},
                      {"frame 1: m.0001.png: written twice in this run (--preview"}, 2},
        PreflightCase{"output_is_the_input", {"-o", "plate.####.png"},
                      {"frame 1: plate.0001.png: is also an input; writing over an input needs --overwrite (and 19 more like it)"}, 2},
        // An output that is an input is never a finished frame.
        PreflightCase{"output_is_the_input_skip", {"-o", "plate.####.png", "--skip-existing"},
                      {"frame 1: plate.0001.png: is also an input"}, 2}));

using InputChecks = ScratchTest;

// Frames named with the wrong padding: one line that says none of the files exist and points at
// the padding, not one line per frame.
TEST_F(InputChecks, AWrongPaddingIsOneLine) {
    for (int f = 1; f <= kFrames; ++f) WriteImage(Path("plate." + std::to_string(f) + ".png"), Plate());
    const RunResult r = RunTarnwick({"key", "plate.####.png", "--frames", "1-20", "-o", "k.####.png"}, Dir());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("IN \"plate.####.png\": none of its 20 files exist (the first would be plate.0001.png)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("padding"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
}

TEST_F(InputChecks, SomeMissingFramesAreOneLineNamingTheFirst) {
    for (int f = 1; f <= kFrames; ++f)
        if (f % 5 != 0) WriteImage(Path(Name("plate", f)), Plate());
    const RunResult r = RunTarnwick({"key", "plate.####.png", "--frames", "1-20", "-o", "k.####.png"}, Dir());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("frame 5: plate.0005.png: no such file (and 3 more frames of IN)"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
}

struct UnreadableCase {
    const char* name;
    const char* file;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class Unreadable : public ScratchTest, public ::testing::WithParamInterface<UnreadableCase> {};

// The image library would call an unreadable EXR "not an OpenEXR file" and a PNG one "Could not
// open file"; the user is told the real reason.
TEST_P(Unreadable, InputsSayPermissionDenied) {
    const auto& c = GetParam();
    WriteImage(Path(c.file), Plate());
    fs::permissions(Path(c.file), fs::perms::none);
    const LimitedResult r = RunLimited({"key", c.file, "-o", "out.png"}, Dir(), Unprivileged());
    fs::permissions(Path(c.file), fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(std::string(c.file) + ": cannot read: Permission denied"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
}

INSTANTIATE_TEST_SUITE_P(Formats, Unreadable,
                         ::testing::Values(UnreadableCase{"png", "in.png"}, UnreadableCase{"exr", "in.exr"},
                                           UnreadableCase{"tif", "in.tif"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An input in a folder that may not be searched: the check itself fails, and says why instead of
// "no such file".
TEST_F(InputChecks, AFolderThatCannotBeSearchedIsNotNoSuchFile) {
    fs::create_directory(Path("locked"));
    WriteImage(Path("locked/in.png"), Plate());
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_write);
    const LimitedResult r = RunLimited({"key", "locked/in.png", "-o", "out.png"}, Dir(), Unprivileged());
    fs::permissions(Path("locked"), fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("locked/in.png: cannot be looked at: Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no such file"), std::string::npos) << r.err;
}

// A folder that may be searched but not listed: each frame is looked at in turn up to the first
// missing one, and a pattern without --frames says it cannot find its frames.
TEST_F(InputChecks, AFolderThatCannotBeListedIsLookedAtFrameByFrame) {
    fs::create_directory(Path("shots"));
    for (int f = 1; f <= 3; ++f) WriteImage(Path("shots/" + Name("plate", f)), Plate());
    fs::permissions(Path("shots"), fs::perms::owner_write | fs::perms::owner_exec);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--frames", "1-1000000"}, 1, "frame 4: shots/plate.0004.png: no such file"},
        {{}, 1, "IN \"shots/plate.####.png\": cannot find its frames (cannot list the folder shots/: Permission denied); "
                "give them with --frames"},
        {{"--frames", "1-3"}, 0, "3 frames"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"key", "shots/plate.####.png", "-o", "k.####.png", "--key", "0,0,255"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const LimitedResult r = RunLimited(args, Dir(), Unprivileged());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE((r.exitCode == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
    fs::permissions(Path("shots"), fs::perms::owner_all);
}

using SkipExisting = ScratchTest;

// Frame 1 is wholly done; frame 2 lacks its matte; frame 3's output is empty; frame 4 has
// nothing. Only frame 1 is skipped; the others are written whole, replacing what they had left.
TEST_F(SkipExisting, SkipsOnlyFramesWithEveryOutputPresentAndNotEmpty) {
    for (int f = 1; f <= 4; ++f) WriteImage(Path(Name("plate", f)), Plate());
    WriteBytes(Path(Name("k", 1)), "done");
    WriteBytes(Path(Name("m", 1)), "done");
    WriteBytes(Path(Name("k", 2)), "half done");
    WriteBytes(Path(Name("k", 3)), "");
    WriteBytes(Path(Name("m", 3)), "done");
    const RunResult r = RunTarnwick({"key", "plate.####.png", "--frames", "1-4", "-o", "k.####.png", "--matte",
                                     "m.####.png", "--skip-existing", "--key", "0,0,255"},
                                    Dir());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("3 frames (1 skipped"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(Path(Name("k", 1))), "done");
    EXPECT_EQ(ReadBytes(Path(Name("m", 1))), "done");
    for (int f = 2; f <= 4; ++f) {
        const Image k = ReadImage(Path(Name("k", f))), m = ReadImage(Path(Name("m", f)));
        ASSERT_EQ(k.channels, 4) << f;
        EXPECT_EQ(k.At(0, 0, 3), 0) << f;
        EXPECT_EQ(k.At(7, 0, 3), 255) << f;
        EXPECT_EQ(m.At(7, 0, 0), 255) << f;
    }
}

}  // namespace
}  // namespace tarnwick_cli_test
