// Sequences, parallel frames, resuming, the overwrite rules, interrupts, and every refusal
// naming its option or file and leaving the inputs as they were.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "CliSupport.h"
#include "Oracles.h"

namespace tarnwick_cli_test {
namespace {

// Frame f: a blue screen whose left f columns are a red subject, so every frame keys
// differently.
Image Frame(int f, int w = 24, int h = 6) {
    // The image has three channels and no alpha, so any alpha read back from an output was put
    // there by the run under test.
    Image im = Image::Make(w, h, 3, Sample::U8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For f = 3 columns 0, 1 and 2 are red and column 3 is the first blue one. f = 0 gives
            // a plain blue screen, and any f of w or more gives no blue at all.
            const bool subject = x < f;
            // Blue is exactly 0,0,255, the colour the tests pass to --key, and the red is far
            // enough from it to survive --threshold 4. The composite test also looks for the red
            // value 200 in its result, so these numbers cannot change alone.
            im.At(x, y, 0) = subject ? 200 : 0;
            im.At(x, y, 1) = subject ? 30 : 0;
            im.At(x, y, 2) = subject ? 20 : 255;
        }
    return im;
}

// Builds the name that a four-digit pattern such as key.####.png or key.%04d.png stands for:
// Name("key", 7, "png") gives key.0007.png. Four digits is a minimum width, so frame 10000 would
// have five.
std::string Name(const char* stem, int f, const char* ext) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%04d.%s", stem, f, ext);
    return buf;
}

// Columns with alpha 0 in row 0 of an output.
int KeyedColumns(const Image& im) {
    // One row is enough because Frame() makes all its rows alike. The image must have a fourth
    // channel.
    int n = 0;
    // The comparison adds 1 or 0. Only an alpha of exactly 0 counts, so a column left partly
    // transparent lowers the total and fails the caller's check.
    for (int x = 0; x < im.width; ++x) n += im.At(x, 0, 3) == 0;
    return n;
}

using Sequences = ScratchTest;

// Four jobs share twelve frames here. As each plate has its own number of red columns, an output
// made from another frame's plate shows up as a wrong count.
TEST_F(Sequences, EveryFrameIsKeyedFromItsOwnFileInParallel) {
    for (int f = 1; f <= 12; ++f) WriteImage(Path(Name("plate", f, "png")), Frame(f));
    // Both spellings expand to the same names, key.0001.png to key.0012.png, so the second pass
    // meets the outputs of the first and would be refused without --overwrite.
    for (const char* pattern : {"key.####.png", "key.%04d.png"}) {
        SCOPED_TRACE(pattern);
        const RunResult r = RunTarnwick({"key", P("plate.####.png"), "--frames", "1-12", "-o", P(pattern), "-j", "4",
                                         "--key", "0,0,255", "--threshold", "4", "--overwrite"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("12 frames"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "") << "no progress bar without a terminal";
        // A plate is 24 columns wide with f of them red, so 24 - f are keyed out: 23 for frame 1,
        // 12 for frame 12.
        for (int f = 1; f <= 12; ++f) EXPECT_EQ(KeyedColumns(ReadImage(Path(Name("key", f, "png")))), 24 - f) << f;
    }
}

// The range starts at 3 so that outputs must carry the plate's frame number, not a count from 1:
// the first one is comp.0003.png.
TEST_F(Sequences, AStillBackgroundServesEveryFrame) {
    for (int f = 3; f <= 5; ++f) WriteImage(Path(Name("fg", f, "png")), Frame(f));
    Image bg = Image::Make(24, 6, 3, Sample::U8);
    // 77 in red differs from both the subject's 200 and the screen's 0, so one sample tells
    // whether subject, background or unkeyed screen is seen.
    for (auto& v : bg.v) v = 77;
    WriteImage(Path("bg.png"), bg);
    const RunResult r = RunTarnwick({"composite", P("fg.####.png"), P("bg.png"), "--frames", "3-5", "-o",
                                     P("comp.####.png"), "--key", "0,0,255", "--threshold", "4", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int f = 3; f <= 5; ++f) {
        const Image got = ReadImage(Path(Name("comp", f, "png")));
        // Column f - 1 is the last red one and column f the first blue one. For frame 3, column 2
        // must still be 200 and column 3 must show the background's 77, which pins the edge to the
        // exact column.
        EXPECT_EQ(got.At(f - 1, 0, 0), 200);
        EXPECT_EQ(got.At(f, 0, 0), 77);
    }
}

TEST_F(Sequences, SkipExistingResumesAndLeavesFinishedFramesAlone) {
    for (int f = 1; f <= 4; ++f) WriteImage(Path(Name("plate", f, "png")), Frame(f));
    // The text is not an image, so the frame can only pass as finished by being there and not
    // empty, and any rewrite of it would change the bytes compared below.
    WriteBytes(Path(Name("key", 2, "png")), "finished earlier");
    const RunResult r = RunTarnwick({"key", P("plate.####.png"), "--frames", "1-4", "-o", P("key.####.png"),
                                     "--skip-existing", "--key", "0,0,255", "--threshold", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path(Name("key", 2, "png"))), "finished earlier");
    // Frame 2 is left out because its file holds the text written above and cannot be read as an
    // image.
    for (int f : {1, 3, 4}) EXPECT_EQ(KeyedColumns(ReadImage(Path(Name("key", f, "png")))), 24 - f);
    EXPECT_NE(r.out.find("3 frames (1 skipped"), std::string::npos) << r.out;
}

TEST_F(Sequences, AMissingFrameIsNamedBeforeAnyWork) {
    // Frame 3 is missing from the middle, with readable frames on both sides, so a run that
    // checked each frame only when it reached it would already have written frames 1 and 2.
    for (int f : {1, 2, 4}) WriteImage(Path(Name("plate", f, "png")), Frame(f));
    const RunResult r = RunTarnwick({"key", P("plate.####.png"), "--frames", "1-4", "-o", P("key.####.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("frame 3: " + P("plate.0003.png") + ": no such file"), std::string::npos) << r.err;
    // Frame 1 has its plate, so its output being absent shows that the check of the whole range
    // comes before the first frame is processed.
    EXPECT_FALSE(fs::exists(Path(Name("key", 1, "png"))));
}

// One run of "key" over a folder of plates. The exit code also chooses the stream searched for
// `says`, and a case that fails leaves `written` empty, which makes the test demand an unchanged
// folder.
struct FoundCase {
    const char* name;
    std::vector<int> frames;            // plate frames present, named by `present`
    const char* present;                // printf name of a frame's file
    std::vector<std::string> args;      // after "key"
    int exitCode;
    std::string says;                   // in the summary (exit 0) or the error
    std::vector<std::string> written;   // outputs there afterwards, nothing else new
};

// GoogleTest finds this overload by the argument's type and prints the case's name in a failure
// instead of its raw bytes.
void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

// ScratchTest is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second ::testing::Test base.
class FoundFrames : public ScratchTest, public ::testing::WithParamInterface<FoundCase> {};

// Without --frames a pattern runs the frames it finds, first to last; a gap runs nothing and
// says which frames are missing. '@' is one digit, as each '#' is. The first missing frame of a
// long range is said without looking at the rest.
TEST_P(FoundFrames, RunWhatThePatternFindsOrSayWhatIsMissing) {
    const FoundCase& c = GetParam();
    for (int f : c.frames) {
        char name[64];
        // `present` is used as the format itself, so it must hold exactly one int conversion. With
        // frame 8, "plate.%d.png" gives plate.8.png and "plate.%04d.png" gives plate.0008.png.
        std::snprintf(name, sizeof name, c.present, f);
        WriteImage(Path(name), Frame(f));
    }
    // Taken after the plates are written, so a later difference can only come from the run.
    const auto before = Files();
    std::vector<std::string> args{"key"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The key colour and threshold are fixed for each case so that the number of keyed columns
    // depends on the frame alone.
    args.insert(args.end(), {"--key", "0,0,255", "--threshold", "4"});
    const RunResult r = RunTarnwick(args, Dir());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE((c.exitCode == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
    // The whole folder is compared, not just the expected outputs, so a stray or temporary file
    // fails the case too.
    auto expected = before;
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    // The order is that of the text, not of the frame numbers: key.10.png comes before key.8.png.
    // Without this sort, outputs appended after the plates would not line up with the listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    for (const auto& out : c.written) {
        // The frame number is read from after the first dot, and stoi stops at the next one:
        // key.0011.png gives 11. The offset case writes plate 1 as frame 11, so 10 is taken off to
        // get back to the plate, which has 23 keyed columns. The name is compared as a std::string
        // because == on two char pointers would compare addresses.
        const int f = std::stoi(out.substr(out.find('.') + 1)) - (c.name == std::string("offset") ? 10 : 0);
        EXPECT_EQ(KeyedColumns(ReadImage(Path(out))), 24 - f) << out;
    }
}

// The step case shows that an even stride is not a gap: 1, 3, 5, 7 is reported as 1-7x2 and runs.
// In the gap case 1, 2, 4, 5, 6, 9 has no single stride, so 3, 7 and 8 count as missing. In the
// last case three of 1000000 frames exist and frame 4 is named, which leaves 999996 more.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FoundFrames,
    ::testing::Values(
        FoundCase{"range", {3, 4, 5}, "plate.%04d.png", {"plate.####.png", "-o", "key.####.png"}, 0,
                  "key: 3 frames (found 3-5), ", {"key.0003.png", "key.0004.png", "key.0005.png"}},
        FoundCase{"at_signs", {1, 2}, "plate.%03d.png", {"plate.@@@.png", "-o", "key.@@@@.png"}, 0,
                  "2 frames (found 1-2)", {"key.0001.png", "key.0002.png"}},
        FoundCase{"one_at_is_unpadded", {8, 9, 10}, "plate.%d.png", {"plate.@.png", "-o", "key.#.png"}, 0,
                  "3 frames (found 8-10)", {"key.10.png", "key.8.png", "key.9.png"}},
        FoundCase{"step", {1, 3, 5, 7}, "plate.%04d.png", {"plate.####.png", "-o", "key.%04d.png"}, 0,
                  "4 frames (found 1-7x2)", {"key.0001.png", "key.0003.png", "key.0005.png", "key.0007.png"}},
        FoundCase{"offset", {1, 2}, "plate.%04d.png", {"plate.####.png", "-o", "key.####.png", "--frame-offset", "10"}, 0,
                  "2 frames", {"key.0011.png", "key.0012.png"}},
        FoundCase{"gap", {1, 2, 4, 5, 6, 9}, "plate.%04d.png", {"plate.####.png", "-o", "key.####.png"}, 1,
                  "IN \"plate.####.png\": frames 1-9 found with 3 missing (3,7-8); nothing was run. To run the frames "
                  "there are, give --frames 1-2,4-6,9", {}},
        FoundCase{"other_padding", {1, 2}, "plate.%04d.png", {"plate.##.png", "-o", "key.####.png"}, 1,
                  "IN \"plate.##.png\": no file in this folder is a frame of it (frame 1 would be plate.01.png)", {}},
        FoundCase{"a_million_frames", {1, 2, 3}, "plate.%04d.png",
                  {"plate.####.png", "--frames", "1-1000000", "-o", "key.####.png"}, 1,
                  "frame 4: plate.0004.png: no such file (and 999996 more frames of IN)", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// '#', '@' and '%' in names: an input that exists as a file is that file, and the outputs of
// such an input are named as written; elsewhere %#, %@ and %% stand for the characters, and the
// errors say so.
struct NameCase {
    const char* name;
    std::vector<std::string> present;  // images made first (folders as needed)
    std::vector<std::string> args;     // after "key"
    int exitCode;
    std::string says;                  // in the error (empty for a run that succeeds)
    std::vector<std::string> written;  // outputs there afterwards, nothing else new
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class PatternCharacters : public ScratchTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PatternCharacters, InNamesOfFilesAreTheFilesAndEscapesWorkEverywhere) {
    const NameCase& c = GetParam();
    for (const auto& name : c.present) {
        fs::create_directories(Path(name).parent_path());
        WriteImage(Path(name), Frame(1));
    }
    std::set<std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(Dir())) before.insert(fs::relative(e.path(), Dir()).string());
    std::vector<std::string> args{"key"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--key", "0,0,255", "--threshold", "4"});
    const RunResult r = RunTarnwick(args, Dir());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (!c.says.empty()) {
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    std::set<std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(Dir())) after.insert(fs::relative(e.path(), Dir()).string());
    std::set<std::string> expected = before;
    expected.insert(c.written.begin(), c.written.end());
    EXPECT_EQ(after, expected);
    for (const auto& out : c.written) EXPECT_EQ(KeyedColumns(ReadImage(Path(out))), 23) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PatternCharacters,
    ::testing::Values(
        NameCase{"still_named_with_an_at", {"uni/logo@2x.png"}, {"uni/logo@2x.png", "-o", "k.png"}, 0, "", {"k.png"}},
        NameCase{"output_of_a_still_named_as_written", {"uni/logo@2x.png"}, {"uni/logo@2x.png", "-o", "logo@2x_k.png"}, 0,
                 "", {"logo@2x_k.png"}},
        NameCase{"still_in_a_folder_with_a_hash", {"shot #1/plate.png"}, {"shot #1/plate.png", "-o", "shot #1/k@2x.png"}, 0,
                 "", {"shot #1/k@2x.png"}},
        NameCase{"still_named_with_a_percent", {"100%.png"}, {"100%.png", "-o", "100%_k.png"}, 0, "", {"100%_k.png"}},
        NameCase{"sequence_in_a_folder_with_an_escaped_hash", {"shot #1/p.0001.png", "shot #1/p.0002.png"},
                 {"shot %#1/p.####.png", "-o", "shot %#1/k%@2x.####.png"}, 0, "",
                 {"shot #1/k@2x.0001.png", "shot #1/k@2x.0002.png"}},
        NameCase{"sequence_in_a_folder_with_a_bare_hash", {"shot #1/p.0001.png"}, {"shot #1/p.####.png", "-o", "k.####.png"}, 2,
                 "IN \"shot #1/p.####.png\": holds more than one frame pattern; write %# for a '#' and %@ for an '@' "
                 "that are part of the name", {}},
        NameCase{"missing_still_with_an_at", {}, {"logo@2x.png", "-o", "k.png"}, 1,
                 "(frame 1 would be logo12x.png); check the name and the pattern's padding (#### pads to 4 digits, # not "
                 "at all); a '#' or '@' that is part of the name is written %# or %@", {}},
        NameCase{"stray_percent_in_a_missing_name", {}, {"p%x.png", "-o", "k.png"}, 2,
                 "IN \"p%x.png\": '%' must start a frame pattern such as %04d (write %% for a '%', %# for a '#' and %@ "
                 "for an '@')", {}}),
    [](const auto& info) { return std::string(info.param.name); });

using Overwrite = ScratchTest;

// The refused runs come first and share one folder, so the file list at the end also covers
// anything they might have left.
TEST_F(Overwrite, AnExistingOutputIsReplacedOnlyWithOverwrite) {
    WriteImage(Path("in.png"), Frame(5));
    WriteBytes(Path("out.png"), "keep me");
    RunResult r = RunTarnwick({"key", P("in.png"), "-o", P("out.png")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(P("out.png") + ": already exists; use --overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(Path("out.png")), "keep me");
    // Every output the run writes is checked: the matte and the saved block too.
    WriteBytes(Path("matte.png"), "matte");
    // new.png is free and only the matte is in the way, yet the whole run must be refused; the
    // check further down that new.png does not exist depends on this.
    r = RunTarnwick({"key", P("in.png"), "-o", P("new.png"), "--matte", P("matte.png")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(P("matte.png")), std::string::npos) << r.err;
    WriteBytes(Path("used.tflt"), "block");
    r = RunTarnwick({"key", P("in.png"), "-o", P("new.png"), "--save-config", P("used.tflt")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(P("used.tflt")), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(Path("used.tflt")), "block");
    EXPECT_FALSE(fs::exists(Path("new.png")));

    // The same output as in the first run, now allowed. -q changes only what is printed.
    r = RunTarnwick({"key", P("in.png"), "-o", P("out.png"), "--overwrite", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The old content was plain text, so reading four channels proves that a keyed image with
    // alpha took its place.
    EXPECT_EQ(ReadImage(Path("out.png")).channels, 4);
    // matte.png and used.tflt are the files this test wrote itself. new.png must not be listed,
    // nor any temporary file from replacing out.png.
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.png", "matte.png", "out.png", "used.tflt"}));
}

TEST_F(Overwrite, WritingOverTheInputNeedsOverwrite) {
    WriteImage(Path("plate.png"), Frame(5));
    const std::string before = ReadBytes(Path("plate.png"));
    // The same file by another name counts too.
    fs::create_directory(Path("sub"));
    // sub has to exist, since a path through a missing folder does not resolve. The name differs
    // from plate.png as text, so comparing the two strings would miss that they are one file.
    RunResult r = RunTarnwick({"key", "plate.png", "-o", "./sub/../plate.png"}, Dir());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("is also an input"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(Path("plate.png")), before);
    r = RunTarnwick({"key", "plate.png", "-o", "plate.png", "--overwrite", "--key", "0,0,255", "-q"}, Dir());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Frame(5) has 24 - 5 = 19 blue columns. Getting that count from the replaced file means the
    // plate was read in full before it was written over.
    EXPECT_EQ(KeyedColumns(ReadImage(Path("plate.png"))), 19);
}

// The parameter is the command to interrupt, passed as the first argument of the run.
class Interrupt : public ScratchTest, public ::testing::WithParamInterface<const char*> {};

// Ctrl-C part-way through: the frames finished stay and are whole, the frame in flight leaves
// nothing behind, no later frame starts, and the exit code says the run was interrupted. The
// filter hears it through its abort query, the effect through its abort callback's check.
TEST_P(Interrupt, MidSequenceKeepsFinishedFramesAndLeavesNothingPartial) {
    const int frames = 40;
    // Large uncompressed frames make each one take long enough for the signal to land while many
    // are still to come. f % 24 keeps the subject narrow: frame 25 has one red column, and frame
    // 24 has none.
    for (int f = 1; f <= frames; ++f) WriteImage(Path(Name("plate", f, "tif")), Frame(f % 24, 1200, 900));
    RunningTarnwick run = StartTarnwick({GetParam(), P("plate.####.tif"), "--frames", "1-40", "-o", P("key.####.tif"),
                                         "-j", "1", "--compression", "none"},
                                        Dir());
    // The limit keeps the test from hanging if frame 2 never appears. The steady clock is used
    // because a change of the system time cannot move it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waiting for the second output gives the run something finished to keep, and the lower bound
    // of 2 at the end relies on it. With -j 1 the frames are not worked on side by side.
    while (!fs::exists(Path(Name("key", 2, "tif"))) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The signal has to be sent before Wait(), which gives back the result of the ended run.
    ASSERT_EQ(kill(run.pid, SIGINT), 0);
    const RunResult r = run.Wait();
    // 130 is the shell convention for a process stopped by a signal: 128 plus SIGINT, which is 2.
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    int finished = 0;
    for (const auto& name : Files()) {
        // rfind with position 0 can only match at the start, so this is a prefix test. It passes
        // over the plates; whatever remains must be an output.
        if (name.rfind("plate.", 0) == 0) continue;
        ASSERT_EQ(name.rfind("key.", 0), 0u) << "left behind: " << name;
        // An output cut short would fail to be read or have the wrong size, so existing under its
        // final name is not enough.
        const Image im = ReadImage(Path(name));
        ASSERT_EQ(im.width, 1200);
        ASSERT_EQ(im.height, 900);
        ++finished;
    }
    EXPECT_GE(finished, 2);
    // Equality would mean that all 40 frames were written and the interrupt stopped nothing.
    EXPECT_LT(finished, frames);
}

INSTANTIATE_TEST_SUITE_P(Commands, Interrupt, ::testing::Values("key", "effect"));

// exitCode defaults to 2, the code for a command that cannot be run as written, so only cases
// about the input itself have to state 1.
struct Refusal {
    const char* name;
    std::vector<std::string> args;  // after the command and its files
    const char* message;
    int exitCode = 2;
};

// The table below has no name generator, so GoogleTest numbers its tests and this printed name is
// what identifies a failing case.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refusals : public ScratchTest, public ::testing::WithParamInterface<Refusal> {};

// Wrong options are refused before any file is touched: no output appears and the input stays
// byte for byte as it was.
TEST_P(Refusals, NameTheOptionAndTouchNothing) {
    WriteImage(Path("in.png"), Frame(3));
    // Gives the pattern cases a frame to find, so they get as far as the option they are about.
    // Frame 2 does not exist, so the case asking for frames 1-2 with a single output also shows
    // that the output problem is reported ahead of the missing plate.
    WriteImage(Path("plate.0001.png"), Frame(1));
    const std::string before = ReadBytes(Path("in.png"));
    const auto& c = GetParam();
    // The list is passed on unchanged, so each case spells out its command and files as well as
    // its options.
    std::vector<std::string> args = c.args;
    const RunResult r = RunTarnwick(args, Dir());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(Path("in.png")), before);
    // The exact list catches any output, matte or temporary file, whatever name the case asked
    // for.
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.png", "plate.0001.png"}));
}

INSTANTIATE_TEST_SUITE_P(
    Options, Refusals,
    ::testing::Values(
        Refusal{"threshold_range", {"key", "in.png", "-o", "o.png", "--threshold", "256"}, "--threshold \"256\": 256 is outside 0..255"},
        Refusal{"threshold_word", {"key", "in.png", "-o", "o.png", "--threshold", "ten"}, "--threshold \"ten\""},
        Refusal{"threshold_two", {"key", "in.png", "-o", "o.png", "--threshold", "1,2"}, "--threshold \"1,2\""},
        Refusal{"threshold_negative", {"key", "in.png", "-o", "o.png", "--threshold", "0,-1,0"}, "green -1 is outside 0..255"},
        Refusal{"key_hex", {"key", "in.png", "-o", "o.png", "--key", "#12345G"}, "--key \"#12345G\""},
        Refusal{"key_fraction", {"key", "in.png", "-o", "o.png", "--key", "0,0.5,255"}, "green is not a whole number"},
        Refusal{"key_and_pick", {"key", "in.png", "-o", "o.png", "--key", "0,0,255", "--pick", "1,1"}, "--key and --pick"},
        Refusal{"pick_word", {"key", "in.png", "-o", "o.png", "--pick", "a,1"}, "--pick \"a,1\""},
        Refusal{"frames_backwards", {"key", "plate.####.png", "-o", "k.####.png", "--frames", "9-1"}, "--frames \"9-1\": range \"9-1\" runs backwards"},
        Refusal{"frames_junk", {"key", "plate.####.png", "-o", "k.####.png", "--frames", "1-x"}, "--frames \"1-x\""},
        Refusal{"frames_without_pattern", {"key", "in.png", "-o", "o.png", "--frames", "1-3"}, "--frames needs an input named with a frame pattern"},
        Refusal{"pattern_finds_no_frame", {"key", "shot.####.png", "-o", "k.####.png"}, "IN \"shot.####.png\": no file in this folder is a frame of it", 1},
        Refusal{"offset_single_output", {"key", "plate.####.png", "--frames", "1", "-o", "k.png", "--frame-offset", "1"},
                "--frame-offset renumbers output frames: name -o with a frame pattern"},
        Refusal{"offset_below_zero", {"key", "plate.####.png", "-o", "k.####.png", "--frame-offset", "-2"},
                "--frame-offset -2 takes frame 1 outside 0..99999999"},
        Refusal{"effect_frame_for_a_pattern", {"effect", "plate.####.png", "-o", "k.####.png", "--frame", "3"},
                "--frame is for a single image; each frame of a sequence is at its own time"},
        Refusal{"offset_single_input", {"key", "in.png", "-o", "k.####.png", "--frame-offset", "1"},
                "--frame-offset renumbers the frames of a sequence"},
        Refusal{"one_output_for_many", {"key", "plate.####.png", "--frames", "1-2", "-o", "k.png"}, "several frames would all write this one file"},
        Refusal{"two_patterns", {"key", "plate.##.%02d.png", "--frames", "1", "-o", "k.####.png"}, "more than one frame pattern"},
        // PNG and the formats written through OpenImageIO store straight alpha only.
        Refusal{"premultiply_png", {"key", "in.png", "-o", "o.png", "--premultiply"},
                "--premultiply: o.png: PNG files store straight alpha, so their readers would take premultiplied colour "
                "for straight; write OpenEXR (.exr) or TIFF (.tif, marked as associated alpha)"},
        Refusal{"premultiply_png_sequence", {"key", "plate.####.png", "-o", "k.####.png", "--premultiply"},
                "--premultiply: k.####.png: PNG files store straight alpha"},
        Refusal{"premultiply_composite_png", {"composite", "in.png", "in.png", "-o", "o.png", "--premultiply"},
                "--premultiply: o.png: PNG files store straight alpha"},
        Refusal{"premultiply_effect_targa", {"effect", "in.png", "-o", "o.tga", "--premultiply"},
                "--premultiply: o.tga: TARGA files store straight alpha"},
        Refusal{"jobs_zero", {"key", "in.png", "-o", "o.png", "-j", "0"}, "-j \"0\": outside 1..4096"},
        Refusal{"depth", {"key", "in.png", "-o", "o.png", "--depth", "12"}, "--depth \"12\": expected 8, 16, half or float"},
        Refusal{"depth_for_format", {"key", "in.png", "-o", "o.png", "--depth", "float"}, "--depth float cannot be written"},
        Refusal{"depth_16_to_targa", {"key", "in.png", "-o", "o.tga", "--depth", "16"}, "o.tga: --depth 16-bit cannot be written in this format (it stores 8-bit only)"},
        Refusal{"depth_16_to_bmp", {"key", "in.png", "-o", "o.bmp", "--depth", "16"}, "o.bmp: --depth 16-bit cannot be written in this format (it stores 8-bit only)"},
        Refusal{"depth_16_to_gif", {"key", "in.png", "-o", "o.gif", "--depth", "16"}, "o.gif: --depth 16-bit cannot be written in this format (it stores 8-bit only)"},
        Refusal{"depth_16_to_webp", {"key", "in.png", "-o", "o.webp", "--depth", "16"}, "o.webp: --depth 16-bit cannot be written in this format (it stores 8-bit only)"},
        Refusal{"depth_half_to_jpeg", {"key", "in.png", "-o", "o.jpg", "--depth", "half"}, "o.jpg: --depth half cannot be written in this format (it stores 8-bit only)"},
        Refusal{"compression", {"key", "in.png", "-o", "o.exr", "--compression", "zstd"}, "--compression \"zstd\": unknown method"},
        Refusal{"compression_for_format", {"key", "in.png", "-o", "o.png", "--compression", "piz"}, "--compression: PNG"},
        Refusal{"unknown_format", {"key", "in.png", "-o", "o.xyz"}, "o.xyz: no image format writes files named like this"},
        Refusal{"skip_and_overwrite", {"key", "in.png", "-o", "o.png", "--skip-existing", "--overwrite"}, "contradict"},
        Refusal{"missing_input", {"key", "nothere.png", "-o", "o.png"}, "nothere.png: no such file", 1},
        Refusal{"missing_folder", {"key", "in.png", "-o", "no/such/o.png"}, "the folder no/such does not exist"},
        Refusal{"output_twice", {"key", "in.png", "-o", "o.png", "--matte", "o.png"}, "written twice"},
        Refusal{"effect_color_range", {"effect", "in.png", "-o", "o.png", "--color", "0,0,2f"}, "--color \"0,0,2f\": blue 2 is outside 0..1"},
        Refusal{"effect_color_byte_range", {"effect", "in.png", "-o", "o.png", "--color", "0,0,256"}, "--color \"0,0,256\": blue 256 is outside 0..255"},
        // R,G,B on --color was once 0..1: such a colour is refused with both readings, never keyed as near black.
        Refusal{"effect_color_once_unit", {"effect", "in.png", "-o", "o.png", "--color", "0,0,1"},
                "--color \"0,0,1\": R,G,B is on the 0..255 scale, as --key takes it; for 0..1 values write 0,0,1f (or 0,0,255, or #0000ff), and for the bytes 0,0,1 write #000001"},
        Refusal{"effect_color_fraction", {"effect", "in.png", "-o", "o.png", "--color", "0,0.5,1"},
                "--color \"0,0.5,1\": green is not a whole number; R,G,B is 0..255, and 0..1 values end in f: 0,0.5,1f"},
        Refusal{"key_fraction_in_unit_range", {"key", "in.png", "-o", "o.png", "--key", "0.1,0.2,0.9"}, "0..1 values end in f: 0.1,0.2,0.9f"},
        Refusal{"key_unit_range", {"key", "in.png", "-o", "o.png", "--key", "0,0,1.5f"}, "--key \"0,0,1.5f\": blue 1.5 is outside 0..1"},
        Refusal{"effect_alpha", {"effect", "in.png", "-o", "o.png", "--alpha", "300"}, "--alpha \"300\": outside 0..255"},
        Refusal{"effect_threshold_frame", {"effect", "in.png", "-o", "o.png", "--threshold", "2@x"}, "--threshold \"2@x\": the frame after '@'"},
        Refusal{"effect_mixed", {"effect", "in.png", "-o", "o.png", "--threshold", "2", "--threshold", "4@3"}, "not both"},
        Refusal{"effect_twice", {"effect", "in.png", "-o", "o.png", "--alpha", "2", "--alpha", "4"}, "--alpha is given twice"},
        Refusal{"effect_same_frame", {"effect", "in.png", "-o", "o.png", "--alpha", "2@1", "--alpha", "4@1"}, "frame 1 is given twice"},
        Refusal{"unknown_option", {"key", "in.png", "-o", "o.png", "--thresold", "3"}, "--thresold"},
        Refusal{"no_output", {"key", "in.png"}, "--output is required"}));

// A 16-bit input written to a format that stores 8-bit samples, with no --depth asked: the
// samples are rounded to 8-bit and the run says so once, however many frames.
class EightBitOutputs : public ScratchTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EightBitOutputs, TakeDeeperInputsRoundedWithOneNote) {
    Image in = Image::Make(16, 2, 3, Sample::U16);
    for (int x = 0; x < 16; ++x)
        for (int c = 0; c < 3; ++c) in.At(x, 0, c) = in.At(x, 1, c) = x * 4099 + c * 128 + 127;
    for (int f = 1; f <= 3; ++f) WriteImage(Path(Name("deep", f, "tif")), in);
    const std::string ext = GetParam();
    // JPEG cannot carry the keyed image's alpha: it takes the opaque composite of the input over
    // itself, the same pixels.
    const std::string command = ext == "jpg" ? "composite" : "key";
    std::vector<std::string> args{command, P("deep.####.tif")};
    if (command == "composite") args.push_back(P("deep.####.tif"));
    args.insert(args.end(), {"--frames", "1-3", "-o", P("out.####." + ext), "-q"});
    const RunResult r = RunTarnwick(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string note = "stores 8-bit samples, so the 16-bit input is written as 8-bit";
    const auto at = r.err.find(note);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(note, at + 1), std::string::npos) << "said more than once:\n" << r.err;
    const Image got = ReadImage(Path(Name("out", 2, ext.c_str())));
    EXPECT_EQ(got.sample, Sample::U8);
    if (ext != "jpg" && ext != "webp" && ext != "gif") {  // lossy or palette formats
        for (int x = 0; x < 16; ++x) EXPECT_EQ(got.At(x, 0, 1), std::round(in.At(x, 0, 1) / 257.0)) << x;
    }
}

// The formats serve as test names, which works because each is made of letters only, as GoogleTest
// requires of a name.
INSTANTIATE_TEST_SUITE_P(Formats, EightBitOutputs, ::testing::Values("tga", "bmp", "gif", "webp", "jpg"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

using Limits = ScratchTest;

TEST_F(Limits, ImagesWiderThan65535AreRefused) {
    // 65536 is the first width over the limit, and a height of 1 keeps the file small, so the
    // width alone is what gets refused.
    WriteImage(Path("wide.png"), Image::Make(65536, 1, 3, Sample::U8));
    const RunResult r = RunTarnwick({"key", P("wide.png"), "-o", P("out.png")});
    // The fault lies in the input and not in the command line, hence 1 and not 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(P("wide.png") + ": 65536 x 1 is too large"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
}

TEST_F(Limits, AnUnreadableInputIsNamedAndNothingIsWritten) {
    // The eight bytes of the PNG signature are correct and the rest is text, so the file looks
    // like a PNG by name and by its first bytes and fails only when its content is read.
    WriteBytes(Path("broken.png"), "\x89PNG\r\n\x1a\nnot really");
    const RunResult r = RunTarnwick({"key", P("broken.png"), "-o", P("out.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(P("broken.png") + ": cannot"), std::string::npos) << r.err;
    // The broken input must be all that is left, so an output opened before the failure may not
    // stay behind, even empty.
    EXPECT_EQ(Files(), (std::vector<std::string>{"broken.png"}));
}

}  // namespace
}  // namespace tarnwick_cli_test
