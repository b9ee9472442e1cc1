// Keys the viewer's frames through the plug-in on a thread of its own, so the window never
// waits for a pass. Each request replaces the one still waiting, and a pass already running
// for an older request is asked to stop (the filter's abort query, the effect's abort
// callback): the latest change wins. The worker reads frames from their files (keeping the
// last one) and makes the pictures of the part of the frame the view shows, at its scale.
//
// A request whose keying differs from the last whole frame keyed is done in two deliveries:
// first the pixels in view alone (gathered at the view's scale and keyed through the plug-in,
// which keys each pixel by itself), so the new picture is painted within a pass over a window's
// worth of pixels; then the whole frame keyed, for what reads the full frame (the pixel readout,
// later pans and zooms, which are then only composed again).
#pragma once

#include <QImage>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Bitmap.h"
#include "plugin_host/FilterBlock.h"
#include "outputs/ImageFiles.h"
#include "refine/RefineSettings.h"
#include "plugin_host/PluginHost.h"
#include "SpecialFX.h"
#include "tarnhost/Loader.h"
#include "viewer/DisplayArea.h"
#include "viewer/FrameCache.h"
#include "viewer/ScopeData.h"
#include "viewer/ViewLooks.h"
#include "viewer/DisplayColour.h"
#include "viewer/RefineThread.h"

namespace tarnwick_desktop {

class ViewMasks;

// What to key with: the filter's settings block, or a render effect of the viewer's own (made,
// and destroyed, on the Qt thread; the worker only applies it).
struct KeySettings {
    std::optional<tarnwick_engine::FilterBlock> block;
    std::shared_ptr<Effect> effect;
    // The matte refinement stage after the pass (all off: the pass's output as it is).
    tarnwick_refine::RefineSettings refine;
    // The alpha the effect's pass gives the pixels it keys (65535 when the scene inverts), whose
    // colours tell despill the screen's channel, as tarnwick effect tells it.
    WORD effectMatchAlpha = 0;
};

struct KeyRequest {
    std::uint64_t generation = 0;
    FrameRef from;     // the frame to key
    std::string file;  // its name (FrameRef::Name)
    long long frame = 0;
    KeySettings settings;
    DisplayArea area;  // what the view shows
    ViewLooks looks;   // and how
    bool wholeFrame = true;  // false while playing: the pixels in view alone, when they are fewer
    bool scopes = false;  // measure the scopes too, of `scopeRegion` (the whole frame when empty)
    QRect scopeRegion;
    // The pictures' colour on the way to the screen (DisplayColour.h); null: as stored.
    std::shared_ptr<const tarnwick_colour::ColourTransform> display;
    // Over a background plate: its frame under this one (read through the cache), or why there
    // is none (a clip's frame past its end).
    FrameRef plate;
    std::string plateProblem;
};

struct KeyResult {
    std::uint64_t generation = 0;
    std::string file;
    long long frame = 0;
    std::shared_ptr<const Bitmap> original;
    std::shared_ptr<const tarnwick_engine::ImageOrigin> origin;  // what the file held (its depth, float samples)
    std::shared_ptr<const Bitmap> keyed;  // the whole frame keyed; null in a first delivery
    // The part of the frame `area` shows, one pixel per device pixel of `target`.
    DisplayArea area;
    QRect target;
    QImage originalPicture;  // over the checkerboard
    QImage resultPicture;    // keyed, over the checkerboard
    QImage mattePicture;
    ViewLooks looks;
    std::array<QImage, 2> extraPictures;  // for looks.extra
    std::shared_ptr<const ScopeData> scopes;  // when asked, with the whole frame keyed
    std::string plateError;               // the background plate could not be read (the checkerboard shows)
    double keyMilliseconds = 0;  // from the request taken to these pictures
    std::string error;           // the frame could not be read or keyed
};

// The pictures of a delivery into `into`: the original, the result (over the looks' backdrop,
// `plate` when it is a plate), the matte and the looks' extra pictures, made from `keyed` (the
// whole frame, or with `sampled` the pixels in view). `p` are the images reused for the first three.
// `display` (may be null) is the pictures' colour on the way to the screen. Of the first three,
// only those in `wanted` are made (the others are left null).
struct PictureSet {
    bool original = true, result = true, matte = true;
};
void ComposePictures(const Bitmap& source, const Bitmap& keyed, bool sampled, const DisplaySampling& view,
                     const ViewLooks& looks, const Bitmap* plate, const tarnwick_colour::ColourTransform* display,
                     std::array<QImage, 3>& p, KeyResult& into, PictureSet wanted = {});
// The pictures a view shows in `mode` (its sides `wipe` in a wipe); the extra pictures aside.
PictureSet PicturesShown(ViewMode mode, const std::array<ViewMode, 2>& wipe);

class KeyWorker {
public:
    using Deliver = std::function<void(std::shared_ptr<KeyResult>)>;  // called on the worker's thread

    // Frames come from `cache` (shared with playback's reading ahead).
    KeyWorker(const tarnhost::Plugin& plugin, std::shared_ptr<FrameCache> cache, Deliver deliver);
    ~KeyWorker();  // stops the pass in flight and waits for the thread
    KeyWorker(const KeyWorker&) = delete;
    KeyWorker& operator=(const KeyWorker&) = delete;

    // Answers the request's generation.
    std::uint64_t Submit(KeyRequest request);
    // Whether `generation` is no longer the latest (a pass for it should stop).
    bool Stale(std::uint64_t generation) const { return generation != latest_.load(); }

private:
    void Loop();
    std::shared_ptr<KeyResult> Key(const KeyRequest& request);
    // Keys `bitmap` in place through the plug-in; false with result->error set when it cannot.
    // `sampled`: the pixels in view alone, SampleFrame's for it (the refinement's cleanup waits for
    // the whole frame).
    // `owner`: the whole frame's bitmap, which its refinement's thread keeps while it works.
    bool RunPass(const KeyRequest& request, Bitmap& bitmap, KeyResult& result, const DisplaySampling* sampled = nullptr,
                 const std::shared_ptr<Bitmap>& owner = nullptr);
    // The refinement after the pass on `bitmap` (masks read for the frame); false with
    // result.error set when a mask cannot be used.
    bool Refine(const KeyRequest& request, Bitmap& bitmap, const std::vector<WORD>& ownAlpha, KeyResult& result,
                const DisplaySampling* sampled, const std::shared_ptr<Bitmap>& owner);
    // A bitmap for the whole frame that nothing outside the worker holds.
    std::shared_ptr<Bitmap> FrameBuffer(int width, int height);
    // Images for a delivery that nothing outside the worker holds any more.
    std::array<QImage, 3>& Pictures();

    const tarnhost::Plugin& plugin_;
    Deliver deliver_;
    std::shared_ptr<FrameCache> cache_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<KeyRequest> pending_;
    bool stopping_ = false;
    std::atomic<std::uint64_t> latest_{0};
    std::atomic<std::uint64_t> running_{0};

    // The worker thread's own: its filter and host window, the frame last read, and buffers
    // handed out before.
    tarnwick_engine::FilterPtr filter_;
    HWND host_ = nullptr;
    std::string sourceFile_;
    std::shared_ptr<const Bitmap> source_;
    std::shared_ptr<const tarnwick_engine::ImageOrigin> origin_;
    std::shared_ptr<const ScopeData> scopes_;  // the last measured, of scopesFile_
    std::string scopesFile_;
    std::shared_ptr<const DecodedFrame> plate_;  // the background plate's frame last read
    std::unique_ptr<Bitmap> sample_;               // the pixels in view, keyed first
    std::unique_ptr<ViewMasks> masks_;             // the refinement's garbage and holdout masks
    std::shared_ptr<Bitmap> frames_[3];            // whole frames keyed, some handed out
    std::array<QImage, 3> pictures_[3];            // original, result, matte; some handed out
    int turn_ = 0;
    // The whole frame keyed last, and the request it was keyed for.
    std::shared_ptr<Bitmap> keyed_;
    std::optional<KeyRequest> keyedFor_;

    std::unique_ptr<RefineThread> refiner_;  // the whole frame's refinement
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace tarnwick_desktop
