/*
 * Makes test clips and reads video files back by running ffmpeg and ffprobe as child processes.
 * RunTool starts the program, waits for it and gathers its output through temporary files; the
 * clip makers, probes, hashes and decoder are built on it. Decode asks Probe for the frame size
 * first, because the raw samples ffmpeg then writes carry no dimensions. Helpers that return a
 * value record a failed tool run as a non-fatal test failure and still return, so callers check
 * frame counts before indexing.
 */
#include "VideoSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <cctype>
#include <cmath>
#include <cstring>

namespace tarnwick_video_test {
namespace fs = std::filesystem;

RunResult RunTool(const std::string& program, const std::vector<std::string>& args) {
    static int counter = 0;
    // The process id keeps parallel test processes apart, and the counter keeps the calls within
    // one process apart.
    const fs::path base = fs::temp_directory_path() / ("tarnwick-video-tool-" + std::to_string(getpid()) + "-" +
                                                       std::to_string(counter++));
    const fs::path out = base.string() + ".out", err = base.string() + ".err";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = tarnwick_cli_test::SpawnProgram(all, {}, out, err);
    int status = 0;
    // The output files are complete only once the child has ended, so this wait must come before
    // they are read.
    waitpid(pid, &status, 0);
    RunResult r;
    // Death by signal maps to 128 plus the signal number, as shells do: SIGKILL (9) gives 137,
    // which cannot pass for success.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = tarnwick_cli_test::ReadBytes(out);
    r.err = tarnwick_cli_test::ReadBytes(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

void Ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-nostdin", "-hide_banner", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult r = RunTool("ffmpeg", all);
    // A fatal assertion leaves only this function; the calling test runs on with the failure
    // recorded.
    ASSERT_EQ(r.exitCode, 0) << "ffmpeg failed: " << r.err;
}

void MakeClip(const path& file, int w, int h, const std::string& rate, int frames, const std::string& graph,
              const std::vector<std::string>& codecArgs) {
    const std::string source = "nullsrc=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=" + rate;
    // An empty graph adds no comma, since a trailing one would leave an unnamed filter in the
    // chain.
    std::vector<std::string> args{"-f", "lavfi", "-i", source + (graph.empty() ? "" : "," + graph)};
    // nullsrc has no end of its own, so this frame count is what stops the encode.
    args.push_back("-frames:v");
    args.push_back(std::to_string(frames));
    args.insert(args.end(), codecArgs.begin(), codecArgs.end());
    args.push_back(file.string());
    Ffmpeg(args);
}

std::string PlateGraph(const std::string& pixelFormat) {
    // Red peaks at 64 + 6*31 = 250, inside 8 bits, and repeats after 32 frames. The single quotes
    // keep the commas inside the expressions from splitting the filter chain.
    return "format=" + pixelFormat +
           ",geq=r='if(lt(X,W/2),0,64+6*mod(N,32))':g='if(lt(X,W/2),255,mod(X*4,200))':b='if(lt(X,W/2),0,40+mod(Y*5,200))'";
}

std::string SmoothGraph() { return "format=gbrp,geq=r='40+X*2':g='30+Y*3':b='200-X-Y'"; }

// Alpha is left out, and only the frames and area both clips share are compared; with nothing
// shared the result is 0.
int WorstColourDifference(const Frames& a, const Frames& b) {
    int worst = 0;
    for (std::size_t f = 0; f < std::min(a.frames.size(), b.frames.size()); ++f)
        for (int y = 0; y < std::min(a.height, b.height); ++y)
            for (int x = 0; x < std::min(a.width, b.width); ++x)
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.At(f, x, y)[c]) - int(b.At(f, x, y)[c])));
    return worst;
}

// Frame 3 has red 82, stored as 82*257 = 21074; this gives (82 - 64) / 6 = 3. Rounding absorbs
// codec errors of less than 3 levels.
int FrameOfRed(std::uint16_t red16) { return static_cast<int>(std::lround((red16 / 257.0 - 64.0) / 6.0)); }

nlohmann::json Probe(const path& file) {
    const RunResult r = RunTool("ffprobe", {"-v", "error", "-print_format", "json", "-show_streams", "-show_format",
                                            file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? nlohmann::json::parse(r.out) : nlohmann::json::object();
}

std::vector<double> PacketTimes(const path& file, const std::string& stream) {
    const RunResult r = RunTool("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time",
                                            "-of", "csv=p=0", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<double> times;
    std::size_t at = 0;
    while (at < r.out.size()) {
        const std::size_t nl = r.out.find('\n', at);
        const std::string line = r.out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        // A packet without a time prints N/A, which std::stod would throw on.
        if (!line.empty() && line != "N/A") times.push_back(std::stod(line));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    // Packets are stored in decoding order, which differs from presentation order when a codec
    // reorders frames.
    std::sort(times.begin(), times.end());
    return times;
}

Frames Decode(const path& file, const std::vector<std::string>& inputArgs, bool eightBit) {
    Frames f;
    const auto probe = Probe(file);
    for (const auto& s : probe.value("streams", nlohmann::json::array()))
        if (s.value("codec_type", "") == "video") {
            f.width = s.value("width", 0);
            f.height = s.value("height", 0);
            break;
        }
    const fs::path raw = file.string() + ".rgba64";
    std::vector<std::string> args = inputArgs;
    for (const std::string& a : {std::string("-i"), file.string(), std::string("-map"), std::string("0:v:0"),
                                 std::string("-fps_mode"), std::string("passthrough"), std::string("-f"),
                                 std::string("rawvideo"), std::string("-pix_fmt"),
                                 std::string(eightBit ? "rgba" : "rgba64le"), raw.string()})
        args.push_back(a);
    Ffmpeg(args);
    const std::string bytes = tarnwick_cli_test::ReadBytes(raw);
    fs::remove(raw);
    const std::size_t samples = std::size_t(f.width) * f.height * 4, frameBytes = samples * (eightBit ? 1 : 2);
    // With a zero step the loop below would never advance.
    if (frameBytes == 0) return f;
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        std::vector<std::uint16_t> px(samples);
        // The byte goes through uint8_t because char may be signed; 255 then widens to 65535. The
        // 16-bit copy relies on a little-endian host, matching rgba64le.
        if (eightBit)
            for (std::size_t i = 0; i < samples; ++i) px[i] = static_cast<std::uint16_t>(std::uint8_t(bytes[at + i]) * 257);
        else
            std::memcpy(px.data(), bytes.data() + at, frameBytes);
        f.frames.push_back(std::move(px));
    }
    return f;
}

std::string Tag(const nlohmann::json& entry, const std::string& name) {
    if (!entry.contains("tags")) return {};
    // Sizes are compared first so that std::equal cannot read past the end of name.
    for (const auto& [key, value] : entry["tags"].items())
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return value.get<std::string>();
    return {};
}

void WaitUntilWritten(int pid, unsigned long long bytes) {
    const std::string io = "/proc/" + std::to_string(pid) + "/io";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::ifstream in(io);
        std::string key;
        unsigned long long value = 0, written = 0;
        while (in >> key >> value)
            if (key == "wchar:") written = value;
        // A normal read stops at end of file. If the file could not be opened, eof is not set, and
        // the wait ends at once instead of running to the deadline.
        if (written > bytes || !in.eof() || std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

::testing::AssertionResult PlaysCleanly(const path& file) {
    const RunResult r = RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
    // ffmpeg can report decoding errors and still exit with 0, so stderr has to be empty as well.
    if (r.exitCode == 0 && r.err.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << file << " does not decode cleanly: " << r.err;
}

std::string StreamMd5(const path& file, const std::string& stream) {
    const RunResult r = RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", file.string(), "-map", "0:" + stream, "-c",
                                           "copy", "-f", "md5", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

}  // namespace tarnwick_video_test
