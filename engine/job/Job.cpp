#include "job/Job.h"

#include "VideoCodecs.h"
#include "video/VideoRun.h"

namespace tarnwick_engine {

namespace {

bool IsVideoOutputPath(const std::string& path) { return tarnwick_video::ContainerFor(path) != nullptr; }

}  // namespace

std::vector<std::pair<std::string, std::string>> Job::LabelledInputs() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& in : inputs) out.emplace_back(in.label, in.text);
    return out;
}

bool Job::IsVideo() const { return NamesVideo(LabelledInputs(), outputs); }

bool Job::HoldsFrames() const {
    if (outputs.held) return true;
    for (const auto& in : inputs)
        if (in.held) return true;
    return false;
}

std::optional<std::string> HeldFramesProblem(const Job& job) {
    if (!job.HoldsFrames()) return std::nullopt;
    const std::string mixed = "; a run reads and writes frames held in memory, or files, not both";
    for (const auto& in : job.inputs)
        if (!in.held) return in.label + " " + in.text + " is a file but the run's frames are held in memory" + mixed;
    if (!job.outputs.held) return "-o " + job.outputs.main + " is a file but the inputs are held in memory" + mixed;
    if (job.frames && job.frames->size() != 1)
        return "--frames: frames held in memory are one frame; give one frame number";
    const VideoChoices& v = job.video;
    const std::pair<bool, const char*> fileOptions[] = {
        {job.outputs.matte.has_value(), "--matte"},
        {job.outputs.preview.has_value(), "--preview"},
        {job.outputs.streamFormat.has_value(), "--format"},
        {job.log.has_value(), "--log"},
        {job.chunk.has_value() || job.task.has_value(), "--chunk and --task"},
        {v.codecName || v.fps || v.keepVariableRate || v.noPartial || v.frames, "a video option"},
        {job.colour.Any(), "colour management"},
        {job.depth.has_value(), "--depth"},
        {job.compression.has_value(), "--compression"},
        {job.frameOffset.has_value(), "--frame-offset"},
        {job.skipExisting, "--skip-existing"},
        {job.overwrite, "--overwrite"},
        {job.premultiply, "--premultiply"},
    };
    for (const auto& [given, name] : fileOptions)
        if (given)
            return std::string(name) + " is for runs of files; the frames of this run are held in memory (-o " +
                   job.outputs.main + ")";
    return std::nullopt;
}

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

std::optional<std::string> VideoProblem(const Job& job, const VideoOptionsGiven& given) {
    if (!job.IsVideo()) {
        if (given.codecName || given.vfr || given.fps || given.noPartial)
            return std::string(given.codecName ? "--codec" : given.vfr ? "--vfr" : given.fps ? "--fps" : "--no-partial") +
                   " is for video inputs and outputs (.mov, .mp4, .mkv, .webm, ...)";
        return std::nullopt;
    }
    if (job.colour.Any())
        return "colour management (--color-managed, --colorspace, --output-colorspace, --ocio, --key-space) is for "
               "image files; a video's frames are keyed as decoded";
    // Outputs: all video, or all images.
    const JobOutputs& o = job.outputs;
    const bool videoOut = IsVideoOutputPath(o.main);
    for (const auto& [kind, path] : {std::pair{"--matte", &o.matte}, std::pair{"--preview", &o.preview}}) {
        if (!*path || IsVideoOutputPath(**path) == videoOut) continue;
        return std::string(kind) + " " + **path + ": " +
               (videoOut ? "the output -o is a video, so --matte and --preview must be videos too (.mov, .mkv, .webm)"
                         : "a video; with image outputs (-o " + o.main + ") the matte and preview are images too");
    }
    if (!videoOut) {
        if (given.codecName) return "--codec " + *given.codecName + ": is for video outputs (.mov, .mkv, .webm, .mp4)";
        if (given.noPartial) return "--no-partial is for video outputs";
    } else {
        if (job.skipExisting) return "--skip-existing resumes image sequences; a video output is always written whole";
        if (given.depth) return "--depth is for image outputs; a video output's depth is its codec's";
        if (given.compression) return "--compression is for image outputs; choose a video codec with --codec";
    }
    if (given.frameOffset) return "--frame-offset renumbers image sequences; it does not apply to a run with a video";
    return std::nullopt;
}

std::optional<std::string> CheckJob(const Job& job) {
    if (job.inputs.empty()) return "no input given";
    if (job.pick && job.filterKey && job.filterKey->key) return "--key and --pick both give the key colour; give one";
    if (job.pick && job.effectKey && job.effectKey->color.Given())
        return "--color and --pick both give the key colour; give one";
    if (auto held = HeldFramesProblem(job)) return held;
    if (auto farm = FarmProblem(job.IsVideo(), job.chunk.has_value(), job.task.has_value(),
                                job.frames.has_value() || job.video.frames.has_value()))
        return farm;
    if (job.skipExisting && job.overwrite) return "--skip-existing and --overwrite contradict each other; give one";
    const VideoChoices& v = job.video;
    if (auto video = VideoProblem(job, {v.codecName, v.fps.has_value(), v.keepVariableRate, v.noPartial,
                                        job.depth.has_value(), job.compression.has_value(), job.frameOffset.has_value()}))
        return video;
    if (v.codecName && !v.codec) {
        std::string list;
        for (const auto& c : tarnwick_video::kVideoCodecs) list += std::string(list.empty() ? "" : ", ") + c.name;
        return "--codec " + *v.codecName + ": not a codec tarnwick writes; the codecs are " + list;
    }
    if (job.colour.config && job.colour.config->empty())
        return "--ocio needs a file name: give the OpenColorIO config file, as --ocio config.ocio (or leave --ocio out "
               "for $OCIO's config or the built-in spaces)";
    return std::nullopt;
}

}  // namespace tarnwick_engine
