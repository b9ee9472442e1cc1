// Playback's clock: which frame of a sequence is due at each moment, at the sequence's rate,
// played once, looped or back and forth (ping-pong). The player only says which frame is due,
// one frame time (a step) after another; the window shows the frames playback's run keys
// (PlaybackRun.h) and tells the player each step it showed. A frame shown after its time is
// late; a step whose frame was never shown (a newer one came first) is dropped; both counted.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>

#include "viewer/PlayOrder.h"

namespace tarnwick_desktop {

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
    // Whether playing last ended by coming to the end (Once), rather than being stopped.
    bool ReachedEnd() const { return reachedEnd_; }

    // The order of the frames since Play, and the step due now (-1 before Play).
    PlayOrder Order() const { return {mode_, count_, from_}; }
    std::int64_t DueStep() const { return step_; }
    // The window showed step `step`'s frame while playing (on time, or late when a later step
    // is due); steps before it never shown are dropped. A step older than one shown counts nothing.
    void Shown(std::int64_t step);
    // The window painted frame `index`: the step due now, when it is that frame's.
    void Painted(int index);
    // The last step shown since Play (-1: none).
    std::int64_t LastShown() const { return lastShown_; }

    // Since Play: frames shown, those of them late, steps dropped, the rate achieved.
    std::uint64_t PaintedFrames() const { return painted_; }
    std::uint64_t Late() const { return late_; }
    std::uint64_t Dropped() const { return dropped_; }
    double AchievedRate() const;

signals:
    // Show frame `index` now (the frame of DueStep()).
    void due(int index);
    // Played once to the end (Once mode), or stopped.
    void stopped();

private:
    void Tick();
    // The steps up to `last` never shown are dropped.
    void DropUnshownThrough(std::int64_t last);

    QTimer timer_;
    QElapsedTimer clock_;
    PlayMode mode_ = PlayMode::Loop;
    int count_ = 1;
    double rate_ = 24;
    int from_ = 0;
    std::int64_t step_ = -1;       // the last frame time handed out
    std::int64_t lastShown_ = -1;  // the last step whose frame was shown
    bool reachedEnd_ = false;
    std::uint64_t painted_ = 0;
    std::uint64_t late_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace tarnwick_desktop
