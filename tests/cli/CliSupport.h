// Running the built tarnwick executable on real files: a scratch folder per test, images
// written and read through OpenImageIO in their stored sample format, and the expected values
// worked out here with plain arithmetic.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick_cli_test {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;  // 128 + signal when killed by one
    std::string out;
    std::string err;
};

// The environment a child process is started with, made before fork. The test process has
// threads of its own by then (the image library's pools), so between fork and exec the child
// may make only async-signal-safe calls: setenv, which allocates, can wait forever there on a
// lock another thread held at the fork.
class ChildEnvironment {
public:
    ChildEnvironment();  // this process's environment
    void Set(const std::string& name, const std::string& value);
    char* const* Entries();  // for execve, valid while this object lives unchanged

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

// Starts `args` (args[0] searched on PATH when it holds no '/') in `cwd` (empty: here), with
// standard input on /dev/null and standard output and error into the two files; with `env`, in
// that environment instead of this process's.
pid_t SpawnProgram(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& out,
                   const fs::path& err, ChildEnvironment* env = nullptr);

// Runs tarnwick with the arguments, in `cwd` (default: the current folder), without a terminal.
RunResult RunTarnwick(const std::vector<std::string>& args, const fs::path& cwd = {}, ChildEnvironment* env = nullptr);

// The same, started and left running; Wait collects it.
struct RunningTarnwick {
    pid_t pid = -1;
    fs::path outFile, errFile;
    RunResult Wait();
};
RunningTarnwick StartTarnwick(const std::vector<std::string>& args, const fs::path& scratch,
                              ChildEnvironment* env = nullptr);

// Waits until the running process has read more than `bytes` (its /proc io count), or a minute
// has passed: a way to interrupt it in the middle of reading a frame.
void WaitUntilRead(const RunningTarnwick& run, unsigned long long bytes);

// Sample formats as stored.
enum class Sample { U8, U16, Half, Float };

// An image's samples in their stored units: 0..255 for U8, 0..65535 for U16, the float value
// for Half and Float. Channel-interleaved, row-major.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    Sample sample = Sample::U8;
    std::vector<double> v;

    double& At(int x, int y, int c) { return v[(std::size_t(y) * width + x) * channels + c]; }
    double At(int x, int y, int c) const { return v[(std::size_t(y) * width + x) * channels + c]; }
    static Image Make(int w, int h, int channels, Sample s) {
        Image im{w, h, channels, s, {}};
        im.v.assign(std::size_t(w) * h * channels, 0.0);
        return im;
    }
};

// Writes with OpenImageIO in the sample format asked; extra string metadata as given.
void WriteImage(const fs::path& path, const Image& image,
                const std::vector<std::pair<std::string, std::string>>& metadata = {});
// Reads with alpha as stored, in the file's own sample format (8-bit as U8, 16-bit as U16,
// half as Half, others as Float).
Image ReadImage(const fs::path& path);
// A string attribute of a file's header ("" when missing).
std::string ReadAttribute(const fs::path& path, const std::string& name);

// The 16-bit value tarnwick works on for a stored sample.
std::uint16_t To16(Sample s, double v);
// The stored value a 16-bit value becomes in an output of sample format s.
double From16(Sample s, std::uint16_t v);

// A folder under the system's temporary folder, removed when the test ends.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    fs::path Path(const std::string& name) const { return dir_ / name; }
    std::string P(const std::string& name) const { return (dir_ / name).string(); }
    const fs::path& Dir() const { return dir_; }
    // Names in the folder (for "nothing else was left behind" checks).
    std::vector<std::string> Files() const;

private:
    fs::path dir_;
};

std::string ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const std::string& bytes);

}  // namespace tarnwick_cli_test
