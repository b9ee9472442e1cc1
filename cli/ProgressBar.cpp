#include "ProgressBar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plugin_host/Interrupt.h"

namespace tarnwick_cli {

using tarnwick_engine::SetStatusLineShown;
namespace {

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "0:07", "12:34", "1:02:03".
std::string Clock(double seconds) {
    const long long s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::size_t TerminalWidth() {
    struct winsize ws {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

}  // namespace

std::string ProgressBar::Line(std::size_t done, std::size_t frames, double inFlight, double seconds,
                           const std::string& title) {
    const double total = frames > 0 ? std::clamp((double(done) + inFlight) / double(frames), 0.0, 1.0) : 1.0;
    const int width = 30;
    const int filled = static_cast<int>(total * width);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '-');
    char head[128];
    std::snprintf(head, sizeof head, "[%s] %3d%%  %zu/%zu frame%s  %s", bar.c_str(), static_cast<int>(total * 100.0),
                  done, frames, frames == 1 ? "" : "s", Clock(seconds).c_str());
    std::string line = head;
    // Rates from the frames' worth done so far, in-flight fractions included, so that a run of
    // a few long frames has an estimate before its first frame ends.
    const double worth = double(done) + inFlight;
    if (seconds >= 1.0 && worth > 0.0) {
        char rate[96];
        const double fps = worth / seconds;
        std::snprintf(rate, sizeof rate, fps >= 10 ? "  %.0f fps" : "  %.1f fps", fps);
        line += rate;
        line += "  ETA " + Clock((double(frames) - worth) / fps);
    }
    if (!title.empty()) line += "  " + title;
    return line;
}

ProgressBar::ProgressBar(bool enabled) : wanted_(enabled), permille_(new std::atomic<int>[1]) { permille_[0] = 0; }

ProgressBar::~ProgressBar() {
    RunFinished();
    LookFinished();
}

bool ProgressBar::StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void ProgressBar::LookStarted(std::size_t total) {
    lookTotal_ = total;
    lookStarted_ = lookDrawn_ = std::chrono::steady_clock::now();
}

// Drawn only once the look has taken half a second.
void ProgressBar::LookStep(std::size_t done) {
    if (!wanted_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lookStarted_ < std::chrono::milliseconds(500) || now - lookDrawn_ < std::chrono::milliseconds(100)) return;
    lookDrawn_ = now;
    std::lock_guard<std::mutex> lock(drawing_);
    std::fprintf(stderr, "\r\033[Ktarnwick: looking at frames: %zu of %zu", done, lookTotal_);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::LookFinished() {
    std::lock_guard<std::mutex> lock(drawing_);
    Clear();
}

void ProgressBar::RunStarted(std::size_t frames, int slots) {
    std::lock_guard<std::mutex> lock(drawing_);
    frames_ = frames;
    slots_ = std::max(slots, 1);
    permille_.reset(new std::atomic<int>[slots_]);
    for (int i = 0; i < slots_; ++i) permille_[i] = 0;
    done_ = 0;
    lastDrawNs_ = 0;
    startNs_ = NowNs();
    title_.clear();
    enabled_ = wanted_;
}

void ProgressBar::FrameFraction(int slot, double fraction) {
    if (!enabled_ || slot < 0 || slot >= slots_) return;
    permille_[slot] = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000.0);
    Draw(false);
}

void ProgressBar::Title(const std::string& title) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(drawing_);
    title_ = title;
}

void ProgressBar::FrameDone(int slot) {
    done_.fetch_add(1);
    if (!enabled_) return;
    if (slot >= 0 && slot < slots_) permille_[slot] = 0;
    Draw(false);
}

void ProgressBar::Message(const std::string& line) {
    std::lock_guard<std::mutex> lock(drawing_);
    if (drawn_) std::fputs("\r\033[K", stderr);
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
    drawn_ = false;
    SetStatusLineShown(false);
}

void ProgressBar::RunFinished() {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(drawing_);
    if (!enabled_.exchange(false)) return;
    Clear();
}

void ProgressBar::Clear() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
    SetStatusLineShown(false);
}

void ProgressBar::Draw(bool force) {
    const long long now = NowNs();
    long long last = lastDrawNs_.load(std::memory_order_relaxed);
    if (!force && now - last < 100'000'000) return;
    if (!lastDrawNs_.compare_exchange_strong(last, now)) return;
    std::unique_lock<std::mutex> lock(drawing_, std::try_to_lock);
    if (!lock.owns_lock() || !enabled_) return;

    double inFlight = 0;
    for (int i = 0; i < slots_; ++i) inFlight += permille_[i].load() / 1000.0;
    std::string line = Line(done_.load(), frames_, inFlight, double(now - startNs_) / 1e9, title_);
    // A line longer than the terminal would wrap, and the next \r would draw below it.
    const std::size_t columns = TerminalWidth();
    if (line.size() >= columns) line.resize(columns > 1 ? columns - 1 : 0);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    SetStatusLineShown(true);
    drawn_ = true;
}

}  // namespace tarnwick_cli
