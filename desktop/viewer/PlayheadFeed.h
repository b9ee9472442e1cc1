// The frames playback's run keys (PlaybackRun.h), in the order the play head will want them:
// one step after another from where the run starts, never one whose time has already passed
// (the play head is told each step as it comes), and no further ahead of the play head than
// `lead` steps, so the frames keyed ahead wait for their time in a bounded number. Looped and
// back and forth, it has no end; played once, it ends with the last frame.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "pipeline/FrameFeed.h"
#include "pipeline/FrameRun.h"
#include "viewer/PlayOrder.h"

namespace tarnwick_desktop {

class PlayheadFeed final : public tarnwick_engine::FrameFeed {
public:
    // `frames`: the run's frames by index (their numbers and names); the first step handed out
    // is `first`, with the play head there.
    PlayheadFeed(std::vector<tarnwick_engine::FrameFiles> frames, PlayOrder order, std::int64_t first, int lead);

    std::optional<tarnwick_engine::FedFrame> Next() override;
    std::size_t Count() const override { return 0; }

    // The step due now (from the window, as the player hands it out).
    void SetHead(std::int64_t step);
    // Ends a wait in Next, which hands out nothing more.
    void Stop();
    // The step of the run's frame `seq` (its place in the run), from any thread.
    std::int64_t StepOf(std::size_t seq) const;

private:
    const std::vector<tarnwick_engine::FrameFiles> frames_;
    const PlayOrder order_;
    const int lead_;
    mutable std::mutex mutex_;
    std::condition_variable moved_;
    std::int64_t head_;
    std::int64_t next_;
    bool stopped_ = false;
    std::deque<std::int64_t> steps_;  // of seq first_ + k
    std::size_t firstSeq_ = 0;
};

}  // namespace tarnwick_desktop
