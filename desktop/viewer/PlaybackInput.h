// Playback's source in the engine's pipeline: the run's frame of index k is the viewer's frame
// k, taken from the decoded-frame cache (which reads the engine's frame sources, and reads
// ahead what playback will want), and gathered at the view's scale: the pixels in view alone,
// one a device pixel, are what the pass keys while playing. What each frame in flight was read
// as stays here until the sink has made its pictures.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "pipeline/Sources.h"
#include "viewer/DisplayArea.h"
#include "viewer/FrameCache.h"

namespace tarnwick_desktop {

class PlaybackInput final : public tarnwick_engine::InputSource {
public:
    PlaybackInput(std::shared_ptr<FrameCache> cache, std::vector<FrameRef> frames, DisplayArea area)
        : cache_(std::move(cache)), frames_(std::move(frames)), area_(area) {}

    std::string Load(tarnwick_engine::PipelineFrame& frame, std::size_t k, bool keyed,
                     tarnwick_engine::Worker& worker) override;
    std::size_t FrameBytes() const override { return 0; }

    struct Read {
        std::shared_ptr<const DecodedFrame> decoded;
        DisplaySampling view;
        std::chrono::steady_clock::time_point started;
    };
    // What the run's frame `seq` was read as, handed over once (empty when it was not read).
    std::optional<Read> Take(std::size_t seq);
    // The size and sampling of a frame in flight numbered `number` (the refinement's masks are
    // sampled at the same pixels); empty when none is.
    struct InView {
        int width = 0, height = 0;
        DisplaySampling view;
    };
    std::optional<InView> ViewOf(long long number) const;

private:
    const std::shared_ptr<FrameCache> cache_;
    const std::vector<FrameRef> frames_;
    const DisplayArea area_;
    mutable std::mutex mutex_;
    std::map<std::size_t, Read> inFlight_;  // by seq
    std::map<std::size_t, long long> numbers_;  // seq -> frame number, of those in flight
};

}  // namespace tarnwick_desktop
