#include "viewer/Player.h"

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
    lastDue_ = -1;
    shownSinceDue_ = true;
    painted_ = dropped_ = 0;
    clock_.start();
    // Ticks a few times per frame time, so a frame is handed out close to its time.
    timer_.start(std::max(1, static_cast<int>(1000.0 / rate_ / 4)));
    Tick();
}

void Player::Stop() {
    if (!timer_.isActive()) return;
    timer_.stop();
    emit stopped();
}

double Player::AchievedRate() const {
    const double seconds = clock_.isValid() ? clock_.nsecsElapsed() / 1e9 : 0;
    return seconds > 0 ? painted_ / seconds : 0;
}

int Player::FrameAt(std::int64_t step) const {
    const std::int64_t position = step + from_;
    if (count_ == 1) return 0;
    switch (mode_) {
    case PlayMode::Once:
        return static_cast<int>(std::min<std::int64_t>(position, count_ - 1));
    case PlayMode::Loop:
        return static_cast<int>(position % count_);
    case PlayMode::PingPong: {
        const std::int64_t period = 2 * (count_ - 1);
        const std::int64_t p = position % period;
        return static_cast<int>(p < count_ ? p : period - p);
    }
    }
    return 0;
}

std::vector<int> Player::Upcoming(int n) const {
    std::vector<int> frames;
    const std::int64_t from = std::max<std::int64_t>(step_, 0);
    for (std::int64_t k = from; k < from + n; ++k) {
        if (mode_ == PlayMode::Once && k + from_ >= count_) break;
        frames.push_back(FrameAt(k));
    }
    return frames;
}

int Player::FramesIn(double milliseconds) const {
    return static_cast<int>(std::ceil(std::max(0.0, milliseconds) / 1000 * rate_));
}

void Player::Painted(int index) {
    if (!timer_.isActive() || index != lastDue_ || shownSinceDue_) return;
    shownSinceDue_ = true;
    ++painted_;
}

void Player::Tick() {
    const std::int64_t step = static_cast<std::int64_t>(std::floor(clock_.nsecsElapsed() / 1e9 * rate_));
    if (step == step_) return;
    // Frame times passed with their frame unpainted: the one due before, and any skipped over.
    if (step_ >= 0) dropped_ += (shownSinceDue_ ? 0 : 1) + static_cast<std::uint64_t>(step - step_ - 1);
    step_ = step;
    if (mode_ == PlayMode::Once && step + from_ >= count_) {
        Stop();
        return;
    }
    lastDue_ = FrameAt(step);
    shownSinceDue_ = false;
    emit due(lastDue_);
}

}  // namespace tarnwick_desktop
