// What a farm task pays before and around its frames, as whole tarnwick processes:
//   version        tarnwick --version, the floor of any process
//   one_frame      a task of one small frame: start-up, the plug-in's load, the checks, one
//                  frame read, keyed and written
//   done_task/N    a resubmitted task of 10 frames that are all done already (--skip-existing)
//                  in a sequence of N frames whose inputs and outputs share one folder each:
//                  what grows with N is what every task of a job array pays for the whole
//                  sequence instead of its own chunk
//
//   cmake --build build && build/bin/tarnwick_farm_bench

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ChildProcess.h"

namespace {
namespace fs = std::filesystem;

const fs::path& Folder() { return tarnwick_bench::ScratchFolder("tarnwick-farm-bench"); }

std::string Numbered(const char* stem, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%06d.tif", stem, frame);
    return name;
}

// A 64 x 36 plate and its keyed output, made once by the tools themselves.
struct OneFrame {
    fs::path plate, keyed;
};
const OneFrame& Frame() {
    static const OneFrame frame = [] {
        const fs::path dir = Folder() / "one";
        fs::create_directories(dir);
        tarnwick_bench::RunToEnd({TARNWICK_BENCH_FRAMES_PATH, dir.string(), "1", "64", "36", "tif"});
        OneFrame f{dir / "plate.0001.tif", dir / "keyed.tif"};
        tarnwick_bench::RunToEnd(
            {TARNWICK_CLI_PATH, "key", f.plate.string(), "-o", f.keyed.string(), "-q", "--key", "16,224,32"});
        return f;
    }();
    return frame;
}

// A sequence of `frames` frames, every output written already: links to the one frame.
fs::path Sequence(int frames) {
    const fs::path dir = Folder() / ("seq-" + std::to_string(frames));
    if (fs::exists(dir / "done")) return dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    for (int f = 1; f <= frames; ++f) {
        fs::create_hard_link(Frame().plate, dir / "in" / Numbered("plate", f));
        fs::create_hard_link(Frame().keyed, dir / "out" / Numbered("key", f));
    }
    std::fclose(std::fopen((dir / "done").c_str(), "w"));
    return dir;
}

void Measure(benchmark::State& state, const std::vector<std::string>& command) {
    for (auto _ : state) {
        const tarnwick_bench::Ran r = tarnwick_bench::RunToEnd(command);
        if (r.status != 0) {
            state.SkipWithError(("exit status " + std::to_string(r.status)).c_str());
            break;
        }
        state.SetIterationTime(r.seconds);
    }
}

void Version(benchmark::State& state) { Measure(state, {TARNWICK_CLI_PATH, "--version"}); }

void OneFrameTask(benchmark::State& state) {
    Measure(state, {TARNWICK_CLI_PATH, "key", Frame().plate.string(), "-o", (Folder() / "one-out.tif").string(),
                    "--overwrite", "-j", "1", "-q", "--key", "16,224,32"});
}

void DoneTask(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const fs::path dir = Sequence(frames);
    // A task in the middle of the sequence, chunks of 10.
    const int task = (frames / 10) / 2 + 1;
    Measure(state, {TARNWICK_CLI_PATH, "key", (dir / "in" / "plate.######.tif").string(), "--frames",
                    "1-" + std::to_string(frames), "--chunk", "10", "--task", std::to_string(task), "-o",
                    (dir / "out" / "key.######.tif").string(), "--skip-existing", "-j", "1", "-q", "--key",
                    "16,224,32"});
}

BENCHMARK(Version)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OneFrameTask)->Name("one_frame")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DoneTask)->Name("done_task")->Arg(64)->Arg(5000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
