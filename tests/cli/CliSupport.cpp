#include "CliSupport.h"

#include <OpenImageIO/imageio.h>
#include <Imath/half.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace tarnwick_cli_test {
namespace {

OIIO::TypeDesc TypeOf(Sample s) {
    switch (s) {
        case Sample::U8: return OIIO::TypeDesc::UINT8;
        case Sample::U16: return OIIO::TypeDesc::UINT16;
        case Sample::Half: return OIIO::TypeDesc::HALF;
        case Sample::Float: return OIIO::TypeDesc::FLOAT;
    }
    return OIIO::TypeDesc::UINT8;
}


// Created on the first call and reused for the life of the process; the process id keeps test
// programs running side by side out of each other's logs.
fs::path LogFolder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tarnwick-cli-logs-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

pid_t SpawnProgram(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& out,
                   const fs::path& err, ChildEnvironment* env) {
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* const* envp = env ? env->Entries() : nullptr;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int n = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || n < 0) _exit(127);
        dup2(o, 1);
        dup2(e, 2);
        dup2(n, 0);
        if (envp) execvpe(argv[0], argv.data(), envp);
        else execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

ChildEnvironment::ChildEnvironment() {
    for (char** e = environ; *e != nullptr; ++e) entries_.emplace_back(*e);
}

void ChildEnvironment::Set(const std::string& name, const std::string& value) {
    const std::string prefix = name + "=";
    // The "=" is part of the match, so setting PATH leaves an entry such as PATH_INFO alone. Every
    // earlier entry of the name goes, leaving one value.
    std::erase_if(entries_, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    entries_.push_back(prefix + value);
}

char* const* ChildEnvironment::Entries() {
    // Rebuilt on each call, since adding or erasing entries can move the strings and leave old
    // pointers dangling.
    pointers_.clear();
    for (auto& e : entries_) pointers_.push_back(e.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
}

RunResult RunningTarnwick::Wait() {
    RunResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadBytes(outFile);
    r.err = ReadBytes(errFile);
    // The logs are gone after this, so the returned result holds the only copy of the output.
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
}

RunningTarnwick StartTarnwick(const std::vector<std::string>& args, const fs::path& scratch, ChildEnvironment* env) {
    static int counter = 0;
    RunningTarnwick run;
    const std::string stem = "run" + std::to_string(counter++);
    run.outFile = LogFolder() / (stem + ".out");
    run.errFile = LogFolder() / (stem + ".err");
    std::vector<std::string> all{TARNWICK_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    run.pid = SpawnProgram(all, scratch, run.outFile, run.errFile, env);
    return run;
}

RunResult RunTarnwick(const std::vector<std::string>& args, const fs::path& cwd, ChildEnvironment* env) {
    return StartTarnwick(args, cwd, env).Wait();
}

void WriteImage(const fs::path& path, const Image& image,
                const std::vector<std::pair<std::string, std::string>>& metadata) {
    OIIO::ImageSpec spec(image.width, image.height, image.channels, TypeOf(image.sample));
    // Two or four channels mean the last is alpha. Marking it unassociated tells OpenImageIO the
    // colours are not premultiplied, so they are stored as given.
    if (image.channels == 4 || image.channels == 2) {
        spec.alpha_channel = image.channels - 1;
        spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    for (const auto& [k, v] : metadata) spec.attribute(k, v);
    auto out = OIIO::ImageOutput::create(path.string());
    // A fatal assertion only returns from this function; the calling test carries on unless it
    // checks for the failure.
    ASSERT_TRUE(out) << OIIO::geterror();
    ASSERT_TRUE(out->open(path.string(), spec)) << out->geterror();
    bool ok = false;
    if (image.sample == Sample::U8) {
        std::vector<std::uint8_t> s(image.v.size());
        // The cast drops any fraction, so 119.9 is stored as 119; values must already lie in the
        // format's range.
        std::transform(image.v.begin(), image.v.end(), s.begin(), [](double d) { return std::uint8_t(d); });
        ok = out->write_image(OIIO::TypeDesc::UINT8, s.data());
    } else if (image.sample == Sample::U16) {
        std::vector<std::uint16_t> s(image.v.size());
        std::transform(image.v.begin(), image.v.end(), s.begin(), [](double d) { return std::uint16_t(d); });
        ok = out->write_image(OIIO::TypeDesc::UINT16, s.data());
    } else {
        // Half images are also handed over as floats, and OpenImageIO converts them to the format
        // named in the spec.
        std::vector<float> s(image.v.begin(), image.v.end());
        ok = out->write_image(OIIO::TypeDesc::FLOAT, s.data());
    }
    ASSERT_TRUE(ok) << out->geterror();
    ASSERT_TRUE(out->close());
}

Image ReadImage(const fs::path& path) {
    OIIO::ImageSpec config;
    // Asks the reader not to premultiply colours by alpha, which would change the samples of
    // transparent pixels.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path.string(), &config);
    Image im;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded and
    // an empty image returned, whose At must not be called.
    EXPECT_TRUE(in) << path << ": " << OIIO::geterror();
    if (!in) return im;
    const auto& spec = in->spec();
    im.width = spec.width;
    im.height = spec.height;
    im.channels = spec.nchannels;
    const auto base = spec.format.basetype;
    im.sample = base == OIIO::TypeDesc::UINT8 ? Sample::U8
                : base == OIIO::TypeDesc::UINT16 ? Sample::U16
                : base == OIIO::TypeDesc::HALF ? Sample::Half
                                               : Sample::Float;
    const std::size_t n = std::size_t(im.width) * im.height * im.channels;
    im.v.resize(n);
    if (im.sample == Sample::U8) {
        std::vector<std::uint8_t> s(n);
        EXPECT_TRUE(in->read_image(0, 0, 0, im.channels, OIIO::TypeDesc::UINT8, s.data()));
        std::copy(s.begin(), s.end(), im.v.begin());
    } else if (im.sample == Sample::U16) {
        std::vector<std::uint16_t> s(n);
        EXPECT_TRUE(in->read_image(0, 0, 0, im.channels, OIIO::TypeDesc::UINT16, s.data()));
        std::copy(s.begin(), s.end(), im.v.begin());
    } else {
        std::vector<float> s(n);
        EXPECT_TRUE(in->read_image(0, 0, 0, im.channels, OIIO::TypeDesc::FLOAT, s.data()));
        std::copy(s.begin(), s.end(), im.v.begin());
    }
    return im;
}

std::string ReadAttribute(const fs::path& path, const std::string& name) {
    auto in = OIIO::ImageInput::open(path.string());
    if (!in) return {};
    return in->spec().get_string_attribute(name);
}

std::uint16_t To16(Sample s, double v) {
    switch (s) {
        // 257 maps the 8-bit range exactly onto 16 bits: 255 becomes 65535 and 120 becomes 30840.
        case Sample::U8: return static_cast<std::uint16_t>(v * 257);
        case Sample::U16: return static_cast<std::uint16_t>(v);
        default:
            if (!(v > 0)) return 0;  // NaN too
            if (v >= 1) return 0xFFFF;
            // Rounds to nearest, halves upward: 0.5 gives 32767.5, which becomes 32768.
            return static_cast<std::uint16_t>(std::floor(v * 65535.0 + 0.5));
    }
}

double From16(Sample s, std::uint16_t v) {
    switch (s) {
        // Nearest 8-bit step: 30840 gives 120 exactly, and 30900 (about 120.23) gives 120 too.
        case Sample::U8: return std::floor(v / 257.0 + 0.5);
        case Sample::U16: return v;
        // Passing through half applies the precision loss of storage: 32768 is about 0.500008 and
        // comes back as 0.5.
        case Sample::Half: return float(Imath::half(v / 65535.0f));
        case Sample::Float: return v / 65535.0;
    }
    return 0;
}

void ScratchTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized suites and tests have '/' in their names, which would otherwise make nested
    // folders.
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("tarnwick-cli-" + std::to_string(getpid())) / name;
    // Clears what an earlier run of the same test under this process id left, for example when
    // tests are repeated.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

void ScratchTest::TearDown() {
    std::error_code ec;
    // A failed test keeps its folder for inspection. The error_code overload keeps a failed
    // removal from throwing.
    if (!HasFailure()) fs::remove_all(dir_, ec);
}

std::vector<std::string> ScratchTest::Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WaitUntilRead(const RunningTarnwick& run, unsigned long long bytes) {
    const std::string io = "/proc/" + std::to_string(run.pid) + "/io";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // Reopened on every pass to get a fresh count. If it cannot be opened, read stays 0 and
        // polling goes on until the deadline.
        std::ifstream in(io);
        std::string key;
        unsigned long long value = 0, read = 0;
        while (in >> key >> value)
            if (key == "rchar:") read = value;
        // Returns the same way in both cases, so the caller cannot tell a timeout from enough
        // bytes read.
        if (read > bytes || std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace tarnwick_cli_test
