// Playback as a run of the engine's one pipeline (pipeline/Pipeline.h), the same the command
// line and Python go through: the viewer's frames as its source (PlaybackInput.h, from the
// decoded-frame cache), handed out in the order the play head wants them (PlayheadFeed.h,
// without end when looping), the plug-in's pass and the refinement as its workers (each worker
// with its own instance, as every run's), and the view as its sink (ViewerSink.h), which hands
// the finished pictures to the window in order. A change of the settings or of the view stops
// the run, and playback goes on with a new one from the play head.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host/FilterBlock.h"
#include "refine/RefineSettings.h"
#include "tarnhost/Loader.h"
#include "viewer/PlayOrder.h"
#include "viewer/PlayheadFeed.h"
#include "viewer/PlaybackInput.h"
#include "viewer/ViewerSink.h"

namespace tarnwick_desktop {

struct PlaybackSetup {
    // What keys: the filter's settings block, or else the effect's scene as text (read into a
    // document on the run's thread, and made into an effect for each frame, as tarnwick effect does).
    std::optional<tarnwick_engine::FilterBlock> block;
    std::string effectScene;
    WORD effectMatchAlpha = 0;
    tarnwick_refine::RefineSettings refine;
    std::vector<FrameRef> frames;       // by index
    std::vector<long long> numbers;     // the frames' numbers, by index
    ViewerSinkSetup view;
    PlayOrder order;
    std::int64_t first = 0;  // the first step to key
    int jobs = 1;
};

class PlaybackRun {
public:
    PlaybackRun(const tarnhost::Plugin& plugin, std::shared_ptr<FrameCache> cache, PlaybackSetup setup,
                ViewerSink::Deliver deliver);
    ~PlaybackRun();  // stops the run and waits for it
    PlaybackRun(const PlaybackRun&) = delete;
    PlaybackRun& operator=(const PlaybackRun&) = delete;

    // Stops the run without waiting: the passes in flight are asked to stop, nothing more is handed out.
    void Stop();
    // The step due now, and the newest step the window has shown.
    void SetHead(std::int64_t step) { feed_->SetHead(step); }
    void SetShown(std::int64_t step) { sink_->SetShown(step); }

private:
    void Run();

    const tarnhost::Plugin& plugin_;
    const PlaybackSetup setup_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<PlayheadFeed> feed_;
    std::unique_ptr<PlaybackInput> input_;
    std::unique_ptr<ViewerSink> sink_;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace tarnwick_desktop
