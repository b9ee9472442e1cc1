#include "viewer/Player.h"

#include <algorithm>
#include <cmath>

namespace tarnwick_desktop {

Player::Player(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void Player::SetFrames(int count, double rate) {
    count_ = std::max(1, count);
    rate_ = rate > 0 ? rate : 24;
}

void Player::Play(int from) {
    from_ = std::clamp(from, 0, count_ - 1);
    step_ = -1;
    lastShown_ = -1;
    painted_ = late_ = dropped_ = 0;
    reachedEnd_ = false;
    clock_.start();
    // Ticks a few times per frame time, so a frame is handed out close to its time.
    timer_.start(std::max(1, static_cast<int>(1000.0 / rate_ / 4)));
    Tick();
}

void Player::Stop() {
    if (!timer_.isActive()) return;
    timer_.stop();
    // The frames due before now that never came are dropped; the one due now was still in time.
    DropUnshownThrough(step_ - 1);
    emit stopped();
}

double Player::AchievedRate() const {
    const double seconds = clock_.isValid() ? clock_.nsecsElapsed() / 1e9 : 0;
    return seconds > 0 ? painted_ / seconds : 0;
}

void Player::DropUnshownThrough(std::int64_t last) {
    if (last > lastShown_) {
        dropped_ += static_cast<std::uint64_t>(last - lastShown_);
        lastShown_ = last;
    }
}

void Player::Shown(std::int64_t step) {
    if (!timer_.isActive() || step <= lastShown_ || step > step_) return;
    DropUnshownThrough(step - 1);
    lastShown_ = step;
    ++painted_;
    if (step < step_) ++late_;
}

void Player::Painted(int index) {
    if (step_ >= 0 && index == Order().At(step_)) Shown(step_);
}

void Player::Tick() {
    const std::int64_t step = static_cast<std::int64_t>(std::floor(clock_.nsecsElapsed() / 1e9 * rate_));
    if (step == step_) return;
    if (Order().Ended(step)) {
        // The last frame's time is over: whatever of it never came is dropped.
        step_ = count_ - from_;
        reachedEnd_ = true;
        Stop();
        return;
    }
    step_ = step;
    emit due(Order().At(step));
}

}  // namespace tarnwick_desktop
