// One progress bar for a whole run on the terminal: frames finished, the fraction of the frames
// in flight, the time since the start, frames per second, the time left, and the title the
// plug-in gave:
//   [############------------------]  40%  16/40 frames  0:12  1.3 fps  ETA 0:18  Keying
// Drawn on stderr only when it is a terminal, at most ten times a second, cut to the terminal's
// width, from whichever worker reports; safe to call from every worker.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick_engine {

class Progress {
public:
    // `enabled` false draws nothing (stderr not a terminal, or --quiet).
    Progress(bool enabled, std::size_t frames, int slots);
    ~Progress();

    // Per worker slot: the fraction of its current frame done, 0..1.
    void SetFraction(int slot, double fraction);
    void SetTitle(const std::string& title);
    void FrameDone(int slot);
    // Prints a line of its own on stderr (a frame's failure): the bar makes way and comes back.
    void Print(const std::string& line);
    // Clears the bar's line.
    void Finish();

    static bool StderrIsTerminal();

    // The bar's text for a state of the run, without the line's control codes (for the drawing
    // and for tests): `done` frames finished of `frames`, `inFlight` frames' worth of the ones
    // running, after `seconds`.
    static std::string Line(std::size_t done, std::size_t frames, double inFlight, double seconds,
                            const std::string& title);

private:
    void Draw(bool force);

    // Read by every worker without the lock; Finish clears it from whichever worker ends first.
    std::atomic<bool> enabled_;
    std::size_t frames_;
    std::unique_ptr<std::atomic<int>[]> permille_;
    int slots_;
    std::atomic<std::size_t> done_{0};
    std::atomic<long long> lastDrawNs_{0};
    long long startNs_;
    std::mutex drawing_;
    std::string title_;
    bool drawn_ = false;
};

}  // namespace tarnwick_engine
