#include "JobOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "VideoCodecs.h"
#include "notation/FarmTask.h"
#include "pipeline/ExitCode.h"
#include "pipeline/RunPreparation.h"

namespace tarnwick_cli {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

int JobFromOptions(const ImageCommandOptions& options, std::vector<JobInput> inputs, Job* job) {
    auto usage = [&](const std::string& message) {
        PrintError(job->command, message);
        return kExitUsage;
    };
    job->inputs = std::move(inputs);
    job->outputs = {options.output, options.matte, options.preview, options.format};
    job->plugin = options.plugin;
    job->colour = {options.colorManaged, options.colorspace, options.outputColorspace, options.ocio, options.keySpace};
    const bool video = job->IsVideo();  // video runs read --frames against their clips
    if (options.frames && !video) {
        auto f = ParseFrameRange("--frames", *options.frames);
        if (!f) return usage(f.error);
        job->frames = *f.value;
    }
    if (video) job->video.frames = options.frames;
    if (auto farm = FarmProblem(video, options.chunk.has_value(), options.task.has_value(), options.frames.has_value()))
        return usage(*farm);
    if (options.chunk && options.task) {
        auto n = ParseChunk("--chunk", *options.chunk);
        if (!n) return usage(n.error);
        auto k = ParseTask("--task", *options.task, [](const char* name) -> const char* { return std::getenv(name); });
        if (!k) return usage(k.error);
        auto slice = TaskFrames(*job->frames, *n.value, *k.value, *options.frames);
        if (!slice) return usage(slice.error);
        job->frames = std::move(*slice.value);
        job->chunk = *n.value;
        job->task = *k.value;
    }
    if (options.jobs) {
        auto j = ParseJobs("-j", *options.jobs);
        if (!j) return usage(j.error);
        job->jobs = *j.value;
    }
    if (options.depth) {
        auto d = ParseDepth("--depth", *options.depth);
        if (!d) return usage(d.error);
        job->depth = *d.value;
    }
    if (options.compression) {
        auto c = ParseCompression("--compression", *options.compression);
        if (!c) return usage(c.error);
        job->compression = *c.value;
    }
    if (options.pick) {
        auto p = ParsePixel("--pick", *options.pick);
        if (!p) return usage(p.error);
        job->pick = *p.value;
    }
    if (options.frameOffset && !video) {
        auto o = ParseInteger("--frame-offset", *options.frameOffset, -kMaxFrame, kMaxFrame);
        if (!o) return usage(o.error);
        job->frameOffset = *o.value;
    }
    job->skipExisting = options.skipExisting;
    job->overwrite = options.overwrite;
    job->premultiply = options.premultiply;
    job->quiet = options.quiet;
    job->log = options.log;
    if (auto problem = CheckJob(*job)) return usage(*problem);

    // The video options: whether they apply first, then their values.
    job->video.codecName = options.codec;
    job->video.noPartial = options.noPartial;
    if (auto problem = VideoProblem(*job, {options.codec, options.fps.has_value(), options.vfr.has_value(),
                                           options.noPartial, options.depth.has_value(),
                                           options.compression.has_value(), options.frameOffset.has_value()}))
        return usage(*problem);
    if (options.vfr) {
        if (Lower(*options.vfr) != "keep")
            return usage("--vfr " + *options.vfr + ": the one choice is keep (every frame kept, each at its own time)");
        job->video.keepVariableRate = true;
    }
    if (options.codec) job->video.codec = tarnwick_video::FindVideoCodec(Lower(*options.codec));
    if (auto problem = CheckJob(*job)) return usage(*problem);
    // A video made from images: its rate, once the run is known to make one.
    if (options.fps) {
        auto r = ParseFrameRate("--fps", *options.fps);
        if (!r) return usage(r.error);
        job->video.fps = *r.value;
    }
    return kExitOk;
}

}  // namespace tarnwick_cli
