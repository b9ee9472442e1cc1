// Playback's clock: which frame of a sequence is due at each moment, at the sequence's rate,
// played once, looped or back and forth (ping-pong). The player only says which frame is due;
// the window asks the key worker for it (the frame source is the decoded-frame cache, the sink
// the view) and tells the player each frame painted. A frame whose time passed before it was
// painted is dropped, and counted.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <vector>

namespace tarnwick_desktop {

enum class PlayMode { Once, Loop, PingPong };

class Player final : public QObject {
    Q_OBJECT
public:
    explicit Player(QObject* parent = nullptr);

    // Frames [0, count) at `rate` frames a second.
    void SetFrames(int count, double rate);
    void SetMode(PlayMode mode) { mode_ = mode; }
    PlayMode Mode() const { return mode_; }
    double Rate() const { return rate_; }

    // Starts from `from` (the frame shown).
    void Play(int from);
    void Stop();
    bool Playing() const { return timer_.isActive(); }

    // The frames due next, from the one due now, `n` of them at most (fewer at the end of Once).
    std::vector<int> Upcoming(int n) const;
    // How many frame times `milliseconds` spans at the rate, rounded up.
    int FramesIn(double milliseconds) const;
    // The window painted frame `index` while playing.
    void Painted(int index);

    // Since Play: frames painted, frames whose time passed unpainted, the rate achieved.
    std::uint64_t PaintedFrames() const { return painted_; }
    std::uint64_t Dropped() const { return dropped_; }
    double AchievedRate() const;

signals:
    // Show frame `index` now.
    void due(int index);
    // Played once to the end (Once mode), or stopped.
    void stopped();

private:
    void Tick();
    // The frame due `step` frame times after the start (the position in the mode's cycle).
    int FrameAt(std::int64_t step) const;

    QTimer timer_;
    QElapsedTimer clock_;
    PlayMode mode_ = PlayMode::Loop;
    int count_ = 1;
    double rate_ = 24;
    int from_ = 0;
    std::int64_t step_ = -1;      // the last frame time handed out
    bool shownSinceDue_ = true;   // the frame last due was painted
    int lastDue_ = -1;
    std::uint64_t painted_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace tarnwick_desktop
