// One progress bar for a whole run on the terminal: frames finished, the fraction of the frames
// in flight, and the title the plug-in gave. Drawn on stderr only when it is a terminal, at
// most ten times a second, from whichever worker reports; safe to call from every worker.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick_cli {

class Progress {
public:
    // `enabled` false draws nothing (stderr not a terminal, or --quiet).
    Progress(bool enabled, std::size_t frames, int slots);
    ~Progress();

    // Per worker slot: the fraction of its current frame done, 0..1.
    void SetFraction(int slot, double fraction);
    void SetTitle(const std::string& title);
    void FrameDone(int slot);
    // Clears the bar's line.
    void Finish();

    static bool StderrIsTerminal();

private:
    void Draw(bool force);

    // Read by every worker without the lock; Finish clears it from whichever worker ends first.
    std::atomic<bool> enabled_;
    std::size_t frames_;
    std::unique_ptr<std::atomic<int>[]> permille_;
    int slots_;
    std::atomic<std::size_t> done_{0};
    std::atomic<long long> lastDrawNs_{0};
    std::mutex drawing_;
    std::string title_;
    bool drawn_ = false;
};

}  // namespace tarnwick_cli
