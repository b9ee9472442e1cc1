// Keying video end to end, tarnwick beside ffmpeg's colorkey filter between the same codecs, on
// clips made at start-up with the ffmpeg command (a moving test pattern over a green screen):
// 1080p and 4K, ProRes 4444 and H.264 in, ProRes 4444 with alpha out, and ffmpeg transcoding the
// clip with no key at all, the floor the encoder sets. Each iteration runs the
// whole command; the figures are frames per second, the CPU time a frame costs (user and system,
// every thread: what decides the speed when other work keeps every core busy) and the process's
// peak memory.
//
//   cmake --build build && build/bin/tarnwick_video_bench
//   build/bin/tarnwick_video_bench --benchmark_filter=1080 --benchmark_repetitions=3

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ChildProcess.h"

namespace {
namespace fs = std::filesystem;

struct Clip {
    const char* name;
    int width, height, frames;
    std::vector<std::string> codec;
};

const Clip kClips[] = {
    {"1080p_prores4444", 1920, 1080, 48, {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"}},
    {"1080p_h264", 1920, 1080, 48, {"-c:v", "libx264", "-preset", "fast", "-crf", "16", "-pix_fmt", "yuv420p"}},
    {"4k_prores4444", 3840, 2160, 24, {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"}},
    {"4k_h264", 3840, 2160, 24, {"-c:v", "libx264", "-preset", "fast", "-crf", "16", "-pix_fmt", "yuv420p"}},
};

const fs::path& Folder() { return tarnwick_bench::ScratchFolder("tarnwick-video-bench"); }

fs::path ClipFile(const Clip& c) {
    const fs::path file = Folder() / (std::string(c.name) + (c.codec[1] == "libx264" ? ".mp4" : ".mov"));
    if (fs::exists(file)) return file;
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string fg = std::to_string(c.width / 3) + "x" + std::to_string(c.height / 3);
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "color=c=0x00ff00:s=" + size + ":r=25[bg];testsrc2=s=" + fg +
                                      ":r=25[fg];[bg][fg]overlay=x='mod(t*600," + std::to_string(c.width) +
                                      ")':y=H/3",
                                  "-frames:v", std::to_string(c.frames)};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(file.string());
    if (tarnwick_bench::RunToEnd(args, true).status != 0) {
        std::fprintf(stderr, "cannot make %s with ffmpeg\n", file.c_str());
        std::error_code ec;
        fs::remove(file, ec);  // not taken for a clip by the next benchmark
    }
    return file;
}

void Report(benchmark::State& state, const Clip& c, const std::vector<std::string>& command) {
    const fs::path in = ClipFile(c);
    long peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        std::vector<std::string> args = command;
        for (auto& a : args)
            if (a == "IN") a = in.string();
        const tarnwick_bench::Ran r = tarnwick_bench::RunToEnd(args);
        if (r.status != 0) {
            state.SkipWithError("the command failed");
            break;
        }
        state.SetIterationTime(r.seconds);
        peak = std::max(peak, r.peakKiB);
        cpu += r.cpuSeconds;
    }
    state.counters["fps"] = benchmark::Counter(double(c.frames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cpu_ms_per_frame"] =
        1000.0 * cpu / (double(c.frames) * double(std::max<benchmark::IterationCount>(state.iterations(), 1)));
    state.counters["peak_MiB"] = double(peak) / 1024.0;
}

void Tarnwick(benchmark::State& state, const Clip* c) {
    Report(state, *c,
           {TARNWICK_CLI_PATH, "key", "IN", "-o", (Folder() / "tarnwick.mov").string(), "--overwrite", "-q", "--key",
            "0,255,0", "--threshold", "60"});
}

void FfmpegColorkey(benchmark::State& state, const Clip* c) {
    // The same key as closely as colorkey says it, into the same codec and pixel format.
    Report(state, *c,
           {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "IN", "-vf", "colorkey=0x00ff00:0.3:0", "-c:v",
            "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", (Folder() / "ffmpeg.mov").string()});
}

// The floor: the same decoding and encoding with nothing done between, as fast as any keyer
// writing this codec can go.
void FfmpegTranscode(benchmark::State& state, const Clip* c) {
    Report(state, *c,
           {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "IN", "-c:v", "prores_ks", "-profile:v", "4444",
            "-pix_fmt", "yuva444p10le", (Folder() / "ffmpeg.mov").string()});
}

const bool kRegistered = [] {
    for (const Clip& c : kClips) {
        for (auto [name, fn] : {std::pair{"tarnwick", &Tarnwick}, std::pair{"ffmpeg_colorkey", &FfmpegColorkey},
                                std::pair{"ffmpeg_transcode_only", &FfmpegTranscode}})
            benchmark::RegisterBenchmark((std::string(c.name) + "/" + name).c_str(), fn, &c)
                ->UseManualTime()
                ->Unit(benchmark::kSecond)
                ->Iterations(3);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
