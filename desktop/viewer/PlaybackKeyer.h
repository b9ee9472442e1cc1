// Keys the frames playback shows next, ahead of the playhead, on threads of their own: each
// thread with its own plug-in instance (a filter reading the settings block, or its own copy of
// the effect), its frames from the decoded-frame cache, keying the pixels in view at the view's
// scale and composing their pictures, as the key worker's first delivery does. Playback is then
// the cache as a source and the view as a sink, with this stage between them. Each thread
// reuses the pictures it made once the window has let them go, so the Qt thread never hands
// their memory back to the system.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarnhost/Loader.h"
#include "viewer/FrameCache.h"
#include "viewer/KeyWorker.h"

namespace tarnwick_desktop {

struct PlaybackJob {
    std::size_t index = 0;  // in the sequence
    FrameRef from;
    long long frame = 0;
    FrameRef plate;  // the background plate's frame, when the backdrop is a plate
    // Measure the scopes too (a few frames a second, while they are shown): of the frame's
    // pixels in view, as the picture shows them, or of `scopeRegion` of the frame when one is drawn.
    bool scopes = false;
    QRect scopeRegion;
};

class PlaybackKeyer {
public:
    using Ready = std::function<void(std::size_t index)>;  // called on a keying thread

    // One thread per entry of `settings` (each its own filter block or effect copy), all keying
    // for `area` with `looks`, making the pictures `shown` (those the view shows).
    PlaybackKeyer(const tarnhost::Plugin& plugin, std::shared_ptr<FrameCache> cache, std::vector<KeySettings> settings,
                  DisplayArea area, ViewLooks looks, std::shared_ptr<const tarnwick_colour::ColourTransform> display,
                  PictureSet shown, Ready ready);
    ~PlaybackKeyer();  // stops the passes in flight and waits for the threads
    // Asks the passes in flight to stop and hands out no more results, without waiting.
    void Stop();
    PlaybackKeyer(const PlaybackKeyer&) = delete;
    PlaybackKeyer& operator=(const PlaybackKeyer&) = delete;

    // The frames wanted next, the nearest first: those not keyed yet are keyed in this order;
    // results no longer wanted are given up.
    void Want(const std::vector<PlaybackJob>& jobs);
    // The keyed frame of `index` when it is ready (it is handed out once).
    std::shared_ptr<KeyResult> Take(std::size_t index);
    // Whether `index` is keyed or being keyed.
    bool Has(std::size_t index);
    // How long a frame takes from being taken up to its pictures (reading it included), lately;
    // 0 before the first.
    double FrameMilliseconds() const { return frameMs_.load(); }

private:
    void Run(std::size_t slot);

    const tarnhost::Plugin& plugin_;
    std::shared_ptr<FrameCache> cache_;
    std::vector<KeySettings> settings_;
    DisplayArea area_;
    ViewLooks looks_;
    std::shared_ptr<const tarnwick_colour::ColourTransform> display_;  // null: as stored
    PictureSet shown_;
    Ready ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<PlaybackJob> wanted_;
    std::map<std::size_t, std::shared_ptr<KeyResult>> done_;
    std::map<std::size_t, int> taken_;  // index -> in hand by a thread
    std::atomic<bool> stopping_{false};
    std::atomic<double> frameMs_{0};
    std::vector<std::thread> threads_;
};

}  // namespace tarnwick_desktop
