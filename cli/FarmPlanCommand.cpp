// tarnwick farm-plan: how many tasks a job array needs for --frames in chunks of --chunk, or the
// frames one task runs. Reads no file, so it can size an array on the submitting machine.
#include <cstdio>
#include <cstdlib>

#include "Commands.h"
#include "frames/FrameScan.h"
#include "notation/FarmTask.h"

namespace tarnwick_cli {

int RunFarmPlanCommand(const FarmPlanOptions& options) {
    auto usage = [](const std::string& message) {
        std::fprintf(stderr, "tarnwick farm-plan: %s\n", message.c_str());
        return kExitUsage;
    };
    auto frames = ParseFrameRange("--frames", options.frames);
    if (!frames) return usage(frames.error);
    auto chunk = ParseChunk("--chunk", options.chunk);
    if (!chunk) return usage(chunk.error);
    if (!options.task) {
        std::printf("%zu\n", TaskCount(frames.value->size(), static_cast<std::size_t>(*chunk.value)));
        return kExitOk;
    }
    auto task = ParseTask("--task", *options.task, [](const char* name) -> const char* { return std::getenv(name); });
    if (!task) return usage(task.error);
    auto slice = TaskFrames(*frames.value, *chunk.value, *task.value, options.frames);
    if (!slice) return usage(slice.error);
    std::printf("%s\n", FrameListText(Ascending(*slice.value)).c_str());
    return kExitOk;
}

}  // namespace tarnwick_cli
