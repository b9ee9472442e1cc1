// The frames a run hands out, one after another, on its reading thread: a list of frames (every
// command and script run, in order), or frames chosen as the run goes (playback, which follows
// its play head, and may have no end when it loops). The run's sources read each frame by its
// index; its place in the run (PipelineFrame::seq) is the order the sink is given them in.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace tarnwick_engine {

struct FrameFiles;

struct FedFrame {
    const FrameFiles* files = nullptr;  // kept by the feed until the run ends
    std::size_t index = 0;              // in the run's sources
};

class FrameFeed {
public:
    virtual ~FrameFeed() = default;
    // The next frame to hand out; empty once there is none, which ends the run when the frames
    // handed out have come to the sink. It may wait (for room ahead of a play head); a feed that
    // waits must end its wait when its run is stopped (PipelineSettings::stop).
    virtual std::optional<FedFrame> Next() = 0;
    // The frames it hands out, when known before the run; 0 for a run with no set end.
    virtual std::size_t Count() const = 0;
};

// The frames of a list, in its order: frame k is the sources' frame k.
class FrameList final : public FrameFeed {
public:
    explicit FrameList(const std::vector<FrameFiles>& frames) : frames_(frames) {}
    std::optional<FedFrame> Next() override;
    std::size_t Count() const override;

private:
    const std::vector<FrameFiles>& frames_;
    std::size_t next_ = 0;
};

}  // namespace tarnwick_engine
