// Playback's sink in the engine's pipeline: each keyed frame made into the pictures the view
// shows (on its worker, as the key worker's first delivery makes them), then handed to the
// window in the run's order with the step it is due at. A frame whose step is no newer than the
// one the window has shown can never be shown, and is given up before it is keyed; a frame that
// failed is handed over with its error, for the window to say so in its place.
#pragma once

#include <QImage>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pipeline/Sinks.h"
#include "viewer/KeyWorker.h"
#include "viewer/PlayheadFeed.h"
#include "viewer/PlaybackInput.h"

namespace tarnwick_desktop {

struct ViewerSinkSetup {
    DisplayArea area;
    ViewLooks looks;  // its plateFile unused: each frame's plate is in `plates`
    std::shared_ptr<const tarnwick_colour::ColourTransform> display;  // null: as stored
    PictureSet shown;
    std::vector<FrameRef> plates;  // by index, when the backdrop is a plate
    // Scopes measured on the frames whose index is a multiple of `scopePeriod` (0: none), of
    // `scopeRegion` of the frame or, when empty, of the pixels in view.
    std::size_t scopePeriod = 0;
    QRect scopeRegion;
};

class ViewerSink final : public tarnwick_engine::FrameSink {
public:
    // Called in order on the run's thread: the step's frame (its error set when it failed).
    using Deliver = std::function<void(std::int64_t step, std::shared_ptr<KeyResult> result)>;

    ViewerSink(std::shared_ptr<FrameCache> cache, PlaybackInput& input, const PlayheadFeed& feed, ViewerSinkSetup setup,
               Deliver deliver);

    bool Open(int workers, std::string* error) override;
    bool Wanted(const tarnwick_engine::PipelineFrame& frame) override;
    tarnwick_engine::FrameOutcome Take(tarnwick_engine::PipelineFrame& frame, Bitmap& result,
                                       const tarnwick_engine::ImageOrigin& origin,
                                       tarnwick_engine::Worker& worker) override;
    tarnwick_engine::FrameOutcome Put(tarnwick_engine::PipelineFrame& frame) override;
    void Missed(const tarnwick_engine::PipelineFrame& frame) override;

    // The window showed step `step` (from any thread): older frames are no longer wanted.
    void SetShown(std::int64_t step);

private:
    // Pictures (original, result, matte) a worker made before, reused once the window has let
    // them go, so the Qt thread never hands their memory back to the system.
    std::array<QImage, 3>& Pictures(int slot);

    const std::shared_ptr<FrameCache> cache_;
    PlaybackInput& input_;
    const PlayheadFeed& feed_;
    const ViewerSinkSetup setup_;
    const Deliver deliver_;
    std::atomic<std::int64_t> shown_{-1};
    std::vector<std::vector<std::array<QImage, 3>>> made_;  // per worker slot
};

}  // namespace tarnwick_desktop
