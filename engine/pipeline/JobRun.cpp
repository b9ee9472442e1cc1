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
    for (std::size_t k = 0; k < inputs; ++k) {
        if (run.video && run.video->inputs.at(k).video)
            sources.push_back(std::make_unique<VideoClipInput>(*run.video->api, run.video->inputs[k]));
        else
            sources.push_back(std::make_unique<ImageFileInput>(InputReading(run, k), images.Still(k), images.First(),
                                                               run.frames.front().inputs[k]));
    }
    std::unique_ptr<FrameSink> sink;
    if (run.video && !run.video->outputs.empty())
        sink = std::make_unique<VideoFilesSink>(*run.video, run.output);
    else
        sink = std::make_unique<ImageFilesSink>(run.output);
    std::vector<InputSource*> from;
    for (auto& s : sources) from.push_back(s.get());
    return RunPipeline(run.frames, from, *sink, {run.jobs, run.progress},
                       KeyedFrameWork(from, *sink, run.output.stages, pass));
}

}  // namespace tarnwick_engine
