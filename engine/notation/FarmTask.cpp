#include "notation/FarmTask.h"

#include <algorithm>

namespace tarnwick_engine {

Parsed<long long> ParseChunk(std::string_view option, std::string_view text) {
    return ParseInteger(option, text, 1, static_cast<long long>(kMaxFrameCount));
}

Parsed<long long> ParseTask(std::string_view option, std::string_view text, const Environment& environment) {
    const std::string opt(option);
    if (text != "auto") {
        auto k = ParseInteger(option, text, 1, static_cast<long long>(kMaxFrameCount));
        if (!k && text == "0") return Parsed<long long>::Fail(opt + " 0: tasks count from 1 (the first chunk is task 1)");
        return k;
    }
    const char* slurm = environment(kSlurmTaskVariable);
    const char* parallel = environment(kParallelTaskVariable);
    if (slurm != nullptr && *slurm == '\0') slurm = nullptr;
    if (parallel != nullptr && *parallel == '\0') parallel = nullptr;
    if (slurm == nullptr && parallel == nullptr)
        return Parsed<long long>::Fail(opt + " auto: neither " + kSlurmTaskVariable + " (a Slurm job array) nor " +
                                       kParallelTaskVariable + " (GNU parallel) is set; give the task as " + opt +
                                       " K");
    if (slurm != nullptr && parallel != nullptr && std::string_view(slurm) != std::string_view(parallel))
        return Parsed<long long>::Fail(opt + " auto: both " + kSlurmTaskVariable + " (" + slurm + ") and " +
                                       kParallelTaskVariable + " (" + parallel + ") are set; give the task as " + opt +
                                       " K");
    const char* variable = slurm != nullptr ? kSlurmTaskVariable : kParallelTaskVariable;
    const std::string value = slurm != nullptr ? slurm : parallel;
    auto k = ParseInteger(variable, value, 1, static_cast<long long>(kMaxFrameCount));
    if (k) return k;
    std::string why = opt + " auto: " + variable + " is \"" + value + "\": ";
    if (value == "0")
        why += std::string("tasks count from 1") +
               (slurm != nullptr ? " (submit the job array as --array=1-N)" : "");
    else
        why += "not a task number from 1";
    return Parsed<long long>::Fail(why);
}

std::size_t TaskCount(std::size_t frames, std::size_t chunk) { return chunk == 0 ? 0 : (frames + chunk - 1) / chunk; }

Parsed<std::vector<long long>> TaskFrames(const std::vector<long long>& frames, long long chunk, long long task,
                                          std::string_view rangeText) {
    const std::size_t tasks = TaskCount(frames.size(), static_cast<std::size_t>(chunk));
    if (task < 1 || static_cast<std::size_t>(task) > tasks)
        return Parsed<std::vector<long long>>::Fail(
            "--task " + std::to_string(task) + ": past the end: --frames " + std::string(rangeText) + " in chunks of " +
            std::to_string(chunk) + " makes " + std::to_string(tasks) + " task" + (tasks == 1 ? "" : "s") + " (1 to " +
            std::to_string(tasks) + ")");
    const std::size_t first = static_cast<std::size_t>(task - 1) * static_cast<std::size_t>(chunk);
    const std::size_t last = std::min(frames.size(), first + static_cast<std::size_t>(chunk));
    return Parsed<std::vector<long long>>::Ok(std::vector<long long>(frames.begin() + static_cast<std::ptrdiff_t>(first),
                                                                     frames.begin() + static_cast<std::ptrdiff_t>(last)));
}

std::vector<long long> Ascending(std::vector<long long> frames) {
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

}  // namespace tarnwick_engine
