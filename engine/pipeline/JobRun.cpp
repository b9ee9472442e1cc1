#include "pipeline/JobRun.h"

#include "video/VideoSink.h"
#include "video/VideoSources.h"

namespace tarnwick_engine {

RunImages::RunImages(const PreparedRun& run) {
    const std::size_t inputs = run.frames.empty() ? 0 : run.frames.front().inputs.size();
    for (std::size_t k = 0; k < inputs; ++k)
        stills_.push_back(std::make_unique<StillImage>(run.frames.size() > 1 &&
                                                       run.frames.front().inputs[k] == run.frames.back().inputs[k]));
}

ReadOptions InputReading(PreparedRun& run, std::size_t input) {
    ReadOptions r = InputReading(run);
    r.colourInput = input;
    return r;
}

RunTotals RunJob(PreparedRun& run, RunImages& images, const BitmapWork& pass) {
    if (run.frames.empty()) return {};
    std::vector<std::unique_ptr<InputSource>> sources;
    const std::size_t inputs = run.frames.front().inputs.size();
    std::vector<InputSource*> from;
    for (std::size_t k = 0; k < inputs; ++k) {
        if (k < run.heldInputs.size() && run.heldInputs[k]) {
            from.push_back(run.heldInputs[k].get());
            continue;
        }
        if (run.video && run.video->inputs.at(k).video)
            sources.push_back(std::make_unique<VideoClipInput>(*run.video->api, run.video->inputs[k]));
        else
            sources.push_back(std::make_unique<ImageFileInput>(InputReading(run, k), images.Still(k), images.First(),
                                                               run.frames.front().inputs[k]));
        from.push_back(sources.back().get());
    }
    std::unique_ptr<FrameSink> files;
    FrameSink* sink = run.heldOutput.get();
    if (!sink) {
        if (run.video && !run.video->outputs.empty())
            files = std::make_unique<VideoFilesSink>(*run.video, run.output);
        else
            files = std::make_unique<ImageFilesSink>(run.output);
        sink = files.get();
    }
    return RunPipeline(run.frames, from, *sink, {run.jobs, run.progress, run.countKeyed},
                       KeyedFrameWork(from, *sink, run.output.stages, pass));
}

}  // namespace tarnwick_engine
