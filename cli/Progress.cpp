#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tarnwick_cli {
namespace {

// The steady clock is used because a change of the system's time must not disturb the elapsed time
// or the drawing interval.
long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Progress::Progress(bool enabled, std::size_t frames, int slots)
    : enabled_(enabled), frames_(frames), permille_(new std::atomic<int>[std::max(slots, 1)]),
      slots_(std::max(slots, 1)) {
    for (int i = 0; i < slots_; ++i) permille_[i] = 0;
}

Progress::~Progress() { Finish(); }

bool Progress::StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void Progress::SetFraction(int slot, double fraction) {
    if (!enabled_ || slot < 0 || slot >= slots_) return;
    permille_[slot] = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000.0);
    Draw(false);
}

void Progress::SetTitle(const std::string& title) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(drawing_);
    title_ = title;
}

void Progress::FrameDone(int slot) {
    done_.fetch_add(1);
    if (!enabled_) return;
    // The finished frame is now in done_, so its fraction must not count as well.
    if (slot >= 0 && slot < slots_) permille_[slot] = 0;
    Draw(false);
}

void Progress::Finish() {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(drawing_);
    if (!enabled_.exchange(false)) return;
    if (drawn_) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void Progress::Draw(bool force) {
    const long long now = NowNs();
    long long last = lastDrawNs_.load(std::memory_order_relaxed);
    if (!force && now - last < 100'000'000) return;
    if (!lastDrawNs_.compare_exchange_strong(last, now)) return;
    std::unique_lock<std::mutex> lock(drawing_, std::try_to_lock);
    if (!lock.owns_lock() || !enabled_) return;

    double inFlight = 0;
    for (int i = 0; i < slots_; ++i) inFlight += permille_[i].load() / 1000.0;
    const std::size_t done = done_.load();
    const double total = frames_ > 0 ? (double(done) + inFlight) / double(frames_) : 1.0;
    const int width = 30;
    const int filled = static_cast<int>(std::clamp(total, 0.0, 1.0) * width);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '-');
    std::fprintf(stderr, "\r\033[K[%s] %3d%%  %zu/%zu frame%s%s%s", bar.c_str(),
                 static_cast<int>(total * 100.0), done, frames_, frames_ == 1 ? "" : "s",
                 title_.empty() ? "" : "  ", title_.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace tarnwick_cli
