#include "job/Job.h"

#include "video/VideoRun.h"

namespace tarnwick_engine {

std::vector<std::pair<std::string, std::string>> Job::LabelledInputs() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& in : inputs) out.emplace_back(in.label, in.text);
    return out;
}

bool Job::IsVideo() const { return NamesVideo(LabelledInputs(), given); }

std::optional<std::string> FarmProblem(bool video, bool chunk, bool task, bool frames) {
    if (!chunk && !task) return std::nullopt;
    if (video) return "--chunk and --task cut image sequences into tasks; a run with a video is one task";
    if (!chunk) return "--task needs --chunk N, the frames each task runs";
    if (!task) return "--chunk needs --task K (or --task auto) to say which chunk this task runs";
    if (!frames)
        return "--chunk and --task cut the frames of --frames into tasks: give --frames (for example "
               "--frames 1-240 --chunk 10 --task 1)";
    return std::nullopt;
}

std::optional<std::string> CheckJob(const Job& job) {
    if (job.inputs.empty()) return "no input given";
    if (auto farm = FarmProblem(job.IsVideo(), job.chunk.has_value(), job.task.has_value(),
                                job.frames.has_value() || job.given.frames.has_value()))
        return farm;
    if (job.skipExisting && job.overwrite) return "--skip-existing and --overwrite contradict each other; give one";
    return std::nullopt;
}

}  // namespace tarnwick_engine
