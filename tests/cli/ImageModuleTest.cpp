// OpenImageIO is loaded only for a file no codec of tarnwick's own reads or writes: --version,
// --help, info and runs on TIFF, PNG, OpenEXR and JPEG never load it (the dynamic loader's own
// record of every library it maps says so), and without its module those formats fail with a
// message saying what is missing while the others still work.
#include <stdlib.h>
#include <sys/wait.h>

#include "CliSupport.h"

namespace tarnwick_cli_test {
namespace {

// Runs tarnwick with the dynamic loader noting every library it maps on stderr.
RunResult RunNotingLibraries(const std::vector<std::string>& args, const fs::path& cwd) {
    setenv("LD_DEBUG", "files", 1);
    RunResult r = RunTarnwick(args, cwd);
    unsetenv("LD_DEBUG");
    return r;
}

bool LoadedOpenImageIO(const RunResult& r) { return r.err.find("libOpenImageIO") != std::string::npos; }

struct ModuleCase {
    const char* name;
    std::vector<std::string> args;
    bool loads;
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }

class ImageModule : public ScratchTest, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(ImageModule, IsLoadedOnlyForFormatsWithoutACodecHere) {
    const Image plate = Image::Make(8, 4, 3, Sample::U16);
    for (const char* f : {"in.tif", "in.png", "in.exr", "in.bmp"}) WriteImage(Path(f), plate);
    Image grey = Image::Make(8, 4, 3, Sample::U8);
    WriteImage(Path("in.jpg"), grey);
    const RunResult r = RunNotingLibraries(GetParam().args, Dir());
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(LoadedOpenImageIO(r), GetParam().loads);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ImageModule,
    ::testing::Values(ModuleCase{"version", {"--version"}, false}, ModuleCase{"help", {"--help"}, false},
                      ModuleCase{"key_help", {"key", "--help"}, false}, ModuleCase{"info", {"info"}, false},
                      ModuleCase{"tiff_to_png", {"key", "in.tif", "-o", "o.png", "-q"}, false},
                      ModuleCase{"png_to_exr", {"key", "in.png", "-o", "o.exr", "-q"}, false},
                      ModuleCase{"exr_to_jpeg", {"composite", "in.exr", "in.exr", "-o", "o.jpg", "-q"}, false},
                      ModuleCase{"jpeg_to_tiff", {"composite", "in.jpg", "in.jpg", "-o", "o.tif", "-q"}, false},
                      ModuleCase{"bmp_in", {"key", "in.bmp", "-o", "o.png", "-q"}, true},
                      ModuleCase{"targa_out", {"key", "in.png", "-o", "o.tga", "-q"}, true}),
    [](const ::testing::TestParamInfo<ModuleCase>& i) { return std::string(i.param.name); });

using MissingModule = ScratchTest;

// tarnwick copied with its plug-in and runtime but not the module.
TEST_F(MissingModule, OtherFormatsFailSayingWhatIsMissingAndTheFourStillWork) {
    const fs::path bin = fs::path(TARNWICK_CLI_PATH).parent_path();
    const fs::path alone = Path("alone");
    fs::create_directory(alone);
    for (const auto& e : fs::directory_iterator(bin)) {
        const std::string n = e.path().filename().string();
        if (n == "tarnwick" || n == "Tarnwick.dlv" || n.rfind("libtarnhost.so", 0) == 0)
            fs::copy(e.path(), alone / n, fs::copy_options::copy_symlinks);
    }
    WriteImage(Path("in.bmp"), Image::Make(8, 4, 3, Sample::U8));
    WriteImage(Path("in.png"), Image::Make(8, 4, 3, Sample::U8));
    // The copy itself, not the built tool.
    const std::string copy = (alone / "tarnwick").string();
    auto runCopy = [&](const std::vector<std::string>& args) {
        std::string cmd = "cd '" + Dir().string() + "' && '" + copy + "'";
        for (const auto& a : args) cmd += " '" + a + "'";
        cmd += " >out.txt 2>err.txt";
        RunResult r;
        const int status = std::system(cmd.c_str());
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = ReadBytes(Path("err.txt"));
        return r;
    };
    const RunResult bmpIn = runCopy({"key", "in.bmp", "-o", "o.png"});
    EXPECT_EQ(bmpIn.exitCode, 1) << bmpIn.err;
    EXPECT_NE(bmpIn.err.find("in.bmp: reading a file that is not TIFF, PNG, OpenEXR or JPEG needs tarnwick's OpenImageIO module"),
              std::string::npos)
        << bmpIn.err;
    EXPECT_FALSE(fs::exists(Path("o.png")));
    const RunResult bmpOut = runCopy({"key", "in.png", "-o", "o.bmp"});
    EXPECT_EQ(bmpOut.exitCode, 2) << bmpOut.err;
    EXPECT_NE(bmpOut.err.find("o.bmp: writing .bmp files needs tarnwick's OpenImageIO module"), std::string::npos)
        << bmpOut.err;
    const RunResult png = runCopy({"key", "in.png", "-o", "o.png", "-q"});
    EXPECT_EQ(png.exitCode, 0) << png.err;
    EXPECT_TRUE(fs::exists(Path("o.png")));
}

}  // namespace
}  // namespace tarnwick_cli_test
