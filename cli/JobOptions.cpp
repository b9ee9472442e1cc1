#include "JobOptions.h"

#include <cstdlib>

#include "notation/FarmTask.h"
#include "pipeline/ExitCode.h"
#include "pipeline/RunPreparation.h"

namespace tarnwick_cli {

int JobFromOptions(const ImageCommandOptions& options, std::vector<JobInput> inputs, Job* job) {
    auto usage = [&](const std::string& message) {
        PrintError(job->command, message);
        return kExitUsage;
    };
    job->inputs = std::move(inputs);
    job->given = options;
    const bool video = job->IsVideo();  // video runs read --frames against their clips
    if (options.frames && !video) {
        auto f = ParseFrameRange("--frames", *options.frames);
        if (!f) return usage(f.error);
        job->frames = *f.value;
    }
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
    return kExitOk;
}

}  // namespace tarnwick_cli
