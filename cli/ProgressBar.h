// The command line's progress on the terminal (the engine's ProgressReport): one bar for a whole
// run, with frames finished, the fraction of the frames in flight, the time since the start,
// frames per second, the time left, and the title the plug-in gave:
//   [############------------------]  40%  16/40 frames  0:12  1.3 fps  ETA 0:18  Keying
// and, while every frame's files are looked at before a run that takes a while,
//   tarnwick: looking at frames: 120000 of 1000000
// Drawn on stderr only when it is a terminal (and not with --quiet), at most ten times a second,
// cut to the terminal's width, from whichever worker reports. A frame's failure is printed
// whether or not anything is drawn: the bar makes way and comes back.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "plugin_host/ProgressReport.h"

namespace tarnwick_cli {

class ProgressBar : public tarnwick_engine::ProgressReport {
public:
    // `enabled` false draws nothing (stderr not a terminal, or --quiet).
    explicit ProgressBar(bool enabled);
    ~ProgressBar() override;

    void LookStarted(std::size_t total) override;
    void LookStep(std::size_t done) override;
    void LookFinished() override;
    void RunStarted(std::size_t frames, int slots) override;
    void FrameFraction(int slot, double fraction) override;
    void Title(const std::string& title) override;
    void FrameDone(int slot) override;
    void Message(const std::string& line) override;
    void RunFinished() override;

    static bool StderrIsTerminal();

    // The bar's text for a state of the run, without the line's control codes (for the drawing
    // and for tests): `done` frames finished of `frames`, `inFlight` frames' worth of the ones
    // running, after `seconds`.
    static std::string Line(std::size_t done, std::size_t frames, double inFlight, double seconds,
                            const std::string& title);

private:
    void Draw(bool force);
    void Clear();  // with drawing_ held

    const bool wanted_;
    // Read by every worker without the lock; RunFinished clears it from whichever thread ends first.
    std::atomic<bool> enabled_{false};
    std::size_t frames_ = 0;
    std::unique_ptr<std::atomic<int>[]> permille_;
    int slots_ = 1;
    std::atomic<std::size_t> done_{0};
    std::atomic<long long> lastDrawNs_{0};
    long long startNs_ = 0;
    std::mutex drawing_;
    std::string title_;
    bool drawn_ = false;
    // A look before the run.
    std::size_t lookTotal_ = 0;
    std::chrono::steady_clock::time_point lookStarted_, lookDrawn_;
};

}  // namespace tarnwick_cli
