// "-" for standard input and output: an image stream in a named format (png:-, --format), or
// known by its first bytes on input; the summary moves to stderr so standard output holds only
// the image; mistakes are refused before anything is read, and no temporary file stays behind.
#include <fcntl.h>
#include <unistd.h>

#include <sys/wait.h>

#include "CliSupport.h"

namespace tarnwick_cli_test {
namespace {

struct StreamResult {
    int exitCode = -1;
    std::string out;  // standard output, byte for byte
    std::string err;
};

// Runs tarnwick in `cwd` with standard input from `in` (empty: /dev/null) and TMPDIR `tmp`.
StreamResult RunWithStreams(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& in,
                            const fs::path& tmp) {
    // The child opens these paths after its chdir, so cwd has to be absolute. Plain files rather
    // than pipes let the parent just wait, however much the program writes.
    const fs::path out = cwd / "stdout.bin", err = cwd / "stderr.txt";
    // The pointers borrow from args, and the list is complete before fork, so the child has
    // nothing to allocate before execve.
    std::vector<char*> argv{const_cast<char*>(TARNWICK_CLI_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildEnvironment env;
    env.Set("TMPDIR", tmp.string());
    char* const* envp = env.Entries();
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit leaves without running the test process's exit handlers or flushing its copied
        // stdio buffers. The 127 marks a failed setup or execve, so it shows up in the caller's
        // exit code check.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        const int i = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0) _exit(127);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(TARNWICK_CLI_PATH, argv.data(), envp);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    StreamResult r;
    // A run ended by a signal gets a code above 128, as in a shell: SIGSEGV, 11, gives 139.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadBytes(out);
    r.err = ReadBytes(err);
    // Removed once both are read, so the folder holds only what tarnwick left; StreamRefusals
    // compares its file list before and after.
    fs::remove(out);
    fs::remove(err);
    return r;
}

// Columns 0 to 5 of the 12 x 3 image are blue, so 6 x 3 = 18 of its 36 pixels match a blue key.
// The summary check in Streams relies on these counts.
Image BlueLeftHalf() {
    Image im = Image::Make(12, 3, 3, Sample::U16);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x) {
            // On the right, red runs from 40006 to 40011 by column and blue is 0, 1000 or 2000 by
            // row, so a pixel out of place changes the data.
            im.At(x, y, 0) = x < 6 ? 0 : 40000 + x;
            im.At(x, y, 2) = x < 6 ? 65535 : 1000 * y;
        }
    return im;
}

struct StreamCase {
    const char* name;
    const char* stdinFile;          // written from BlueLeftHalf in its format; "" for none
    std::vector<std::string> args;  // "-" streams and files in the scratch folder
    const char* sameAs;             // the file a run with files instead writes (args with `files`)
    std::vector<std::string> files;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the struct's bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Streams : public ScratchTest, public ::testing::WithParamInterface<StreamCase> {};

// Standard output holds exactly the bytes the same run writes to a file.
TEST_P(Streams, CarryTheSameImageAsFiles) {
    const StreamCase& c = GetParam();
    WriteImage(Path("plate.png"), BlueLeftHalf());
    WriteImage(Path("plate.exr"), BlueLeftHalf());
    fs::create_directory(Path("tmp"));
    // An empty stdinFile becomes an empty path, which RunWithStreams turns into /dev/null.
    const StreamResult r = RunWithStreams(c.args, Dir(), *c.stdinFile ? Path(c.stdinFile) : fs::path(), Path("tmp"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("1 frame, 36 pixels, 18 keyed"), std::string::npos) << "the summary goes to stderr\n" << r.err;
    // The same work again with named files. In the matte case this run writes k2.png, so it does
    // not meet the k.png left by the first.
    const RunResult files = RunTarnwick(c.files, Dir());
    ASSERT_EQ(files.exitCode, 0) << files.err;
    EXPECT_EQ(r.out, ReadBytes(Path(c.sameAs)));
    EXPECT_TRUE(fs::is_empty(Path("tmp"))) << "a temporary file stayed behind";
}

// Between them the cases cover a format found from the bytes, a named one on input and on output,
// the second input of composite, and a matte as the stream.
INSTANTIATE_TEST_SUITE_P(
    Commands, Streams,
    ::testing::Values(
        StreamCase{"key_known_by_its_bytes", "plate.png", {"key", "-", "-o", "png:-", "--key", "0,0,255"}, "k.png",
                   {"key", "plate.png", "-o", "k.png", "--key", "0,0,255"}},
        StreamCase{"effect_format_option", "plate.exr", {"effect", "exr:-", "-o", "-", "--format", "tif"}, "e.tif",
                   {"effect", "plate.exr", "-o", "e.tif"}},
        StreamCase{"composite_background_from_stdin", "plate.png",
                   {"composite", "plate.png", "-", "-o", "-", "--format", "png", "--key", "#0000ff"}, "c.png",
                   {"composite", "plate.png", "plate.png", "-o", "c.png", "--key", "#0000ff"}},
        StreamCase{"matte_to_stdout", "", {"key", "plate.png", "-o", "k.png", "--matte", "png:-", "--key", "0,0,255"},
                   "m.png", {"key", "plate.png", "-o", "k2.png", "--matte", "m.png", "--key", "0,0,255"}}),
    [](const auto& info) { return std::string(info.param.name); });

class StreamNames : public ScratchTest {};

// Messages name the streams, never the private files that stand for them: the colour summary,
// and the error for an image on standard input that is cut short.
TEST_F(StreamNames, AreShownInsteadOfTheirTemporaryFiles) {
    WriteImage(Path("plate.png"), BlueLeftHalf());
    fs::create_directory(Path("tmp"));
    const StreamResult managed =
        RunWithStreams({"key", "-", "-o", "png:-", "--key", "0,0,255", "--color-managed"}, Dir(), Path("plate.png"), Path("tmp"));
    ASSERT_EQ(managed.exitCode, 0) << managed.err;
    for (const char* part : {"colour: IN - (standard input) is sRGB", "colour: -o - (standard output) is written as sRGB"})
        EXPECT_NE(managed.err.find(part), std::string::npos) << part << " in:\n" << managed.err;
    EXPECT_EQ(managed.err.find(Path("tmp").string()), std::string::npos) << managed.err;

    const std::string whole = ReadBytes(Path("plate.png"));
    WriteBytes(Path("cut.png"), whole.substr(0, whole.size() - 40));
    const StreamResult cut = RunWithStreams({"key", "-", "-o", "k.png"}, Dir(), Path("cut.png"), Path("tmp"));
    EXPECT_EQ(cut.exitCode, 1) << cut.err;
    for (const char* part : {"tarnwick: standard input: cannot decode", "damaged or cut short"})
        EXPECT_NE(cut.err.find(part), std::string::npos) << part << " in:\n" << cut.err;
    EXPECT_EQ(cut.err.find(Path("tmp").string()), std::string::npos) << cut.err;
    EXPECT_FALSE(fs::exists(Path("k.png")));
    EXPECT_TRUE(fs::is_empty(Path("tmp")));
}

struct StreamRefusal {
    const char* name;
    const char* stdinBytes;  // nullptr: /dev/null
    std::vector<std::string> args;
    int exitCode;
    const char* message;
};

void PrintTo(const StreamRefusal& c, std::ostream* os) { *os << c.name; }

class StreamRefusals : public ScratchTest, public ::testing::WithParamInterface<StreamRefusal> {};

TEST_P(StreamRefusals, SayWhatIsWrongAndLeaveNothing) {
    const StreamRefusal& c = GetParam();
    // Two numbered frames make plate.####.png a real sequence for sequence_to_stdout; the cases
    // that name a single plate use frame 1.
    WriteImage(Path("plate.0001.png"), BlueLeftHalf());
    WriteImage(Path("plate.0002.png"), BlueLeftHalf());
    fs::create_directory(Path("tmp"));
    if (c.stdinBytes) WriteBytes(Path("in.bin"), c.stdinBytes);
    // Taken after the plates, tmp and in.bin are in place, so a later difference comes from the
    // run itself.
    const auto before = Files();
    const StreamResult r = RunWithStreams(c.args, Dir(), c.stdinBytes ? Path("in.bin") : fs::path(), Path("tmp"));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::is_empty(Path("tmp")));
    EXPECT_EQ(Files(), before);
}

// Mistakes in the arguments and unknown bytes expect 2; only empty_stdin expects 1. In both_inputs
// one dash has a format prefix and the other has none, yet they must count as the same stream.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, StreamRefusals,
    ::testing::Values(
        StreamRefusal{"output_format_unnamed", nullptr, {"key", "plate.0001.png", "-o", "-"}, 2,
                      "-o -: name the format of standard output, as png:- or with --format png"},
        StreamRefusal{"empty_stdin", nullptr, {"key", "-", "-o", "k.png"}, 1, "IN -: standard input held no image"},
        StreamRefusal{"unknown_bytes", "not an image at all", {"key", "-", "-o", "k.png"}, 2,
                      "the format of standard input is not one tarnwick knows by its first bytes; name it"},
        StreamRefusal{"two_outputs", nullptr, {"key", "plate.0001.png", "-o", "png:-", "--matte", "png:-"}, 2,
                      "standard output (\"-\") can be only one of -o, --matte and --preview"},
        StreamRefusal{"both_inputs", nullptr, {"composite", "-", "png:-", "-o", "k.png"}, 2,
                      "standard input (\"-\") can be only one of the inputs"},
        StreamRefusal{"sequence_to_stdout", nullptr, {"key", "plate.####.png", "-o", "png:-"}, 2,
                      "standard output (\"-\") holds one image"},
        StreamRefusal{"bad_format_name", nullptr, {"key", "plate.0001.png", "-o", "-", "--format", "../x"}, 2,
                      "--format \"../x\": expected a format's file extension"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick_cli_test
