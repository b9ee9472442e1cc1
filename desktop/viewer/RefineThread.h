// The whole frame's refinement, run on a thread of its own so the keying thread can leave it
// for a newer request: the plug-in's pass stops when asked, but despeckle, shrink, grow and
// feather over a 4K frame take hundreds of milliseconds and cannot. A job left behind runs to its
// end on its own copies (its frame, settings and masks), and its result is not used.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarnwick_desktop {

class RefineThread {
public:
    RefineThread();
    ~RefineThread();  // waits for the job in hand
    RefineThread(const RefineThread&) = delete;
    RefineThread& operator=(const RefineThread&) = delete;

    // Runs `job` on the thread, after the one in hand (perhaps one left behind) ends, and waits
    // until it is done or `leave()` answers true (then, if it had not started, it never does);
    // `leave` is asked again whenever `Poke` is called. True when the job is done.
    bool Run(std::function<void()> job, const std::function<bool()>& leave);
    // Wakes a Run waiting, to ask its `leave` again (a newer request came).
    void Poke();

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool busy_ = false;   // a job is queued or running
    std::uint64_t done_ = 0, started_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace tarnwick_desktop
