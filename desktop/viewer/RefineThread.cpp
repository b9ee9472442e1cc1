#include "viewer/RefineThread.h"

namespace tarnwick_desktop {

RefineThread::RefineThread() : thread_([this] { Loop(); }) {}

RefineThread::~RefineThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RefineThread::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || job_; });
            if (!job_) break;  // stopping, nothing in hand
            job = std::move(job_);
            job_ = nullptr;
        }
        job();
        {
            std::lock_guard lock(mutex_);
            ++done_;
            busy_ = false;
        }
        wake_.notify_all();
    }
}

bool RefineThread::Run(std::function<void()> job, const std::function<bool()>& leave) {
    std::unique_lock lock(mutex_);
    // A job left behind ends first (the pictures of the newer request are out by now), unless
    // this one is left too before it starts.
    wake_.wait(lock, [&] { return !busy_ || stopping_ || leave(); });
    if (busy_ || stopping_) return false;
    busy_ = true;
    job_ = std::move(job);
    const std::uint64_t mine = ++started_;
    wake_.notify_all();
    wake_.wait(lock, [&] { return done_ >= mine || stopping_ || leave(); });
    return done_ >= mine;
}

void RefineThread::Poke() {
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

}  // namespace tarnwick_desktop
