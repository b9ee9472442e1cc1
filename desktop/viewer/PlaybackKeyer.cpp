#include "viewer/PlaybackKeyer.h"

#include <algorithm>
#include <chrono>

#include "plugin_host/PluginHost.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/Time.h"
#include "tarnhost/Windows.h"
#include "viewer/FrameImages.h"
#include "viewer/ViewRefinement.h"

namespace tarnwick_desktop {

namespace {

constexpr UINT kFilterAbortQuery = WM_USER + 0x21;

// A thread's filter host window: its abort query answers whether playback stopped.
LRESULT CALLBACK KeyerHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kFilterAbortQuery && lParam != 0) {
        if (auto* stopping = reinterpret_cast<const std::atomic<bool>*>(tarnhost::WindowUserValue(window)))
            *reinterpret_cast<BOOL*>(lParam) = stopping->load() ? TRUE : FALSE;
        return 0;
    }
    return tarnhost::DefWindowProc(window, message, wParam, lParam);
}

class StopWatch final : public CheckAbortCallback {
public:
    explicit StopWatch(const std::atomic<bool>& stopping) : stopping_(stopping) {}
    virtual ~StopWatch() = default;
    BOOL Check() override { return stopping_.load() ? TRUE : FALSE; }
    BOOL Progress(int, int) override { return Check(); }
    void SetTitle(const char*) override {}

private:
    const std::atomic<bool>& stopping_;
};

}  // namespace

PlaybackKeyer::PlaybackKeyer(const tarnhost::Plugin& plugin, std::shared_ptr<FrameCache> cache,
                             std::vector<KeySettings> settings, DisplayArea area, ViewLooks looks,
                             std::shared_ptr<const tarnwick_colour::ColourTransform> display, PictureSet shown,
                             Ready ready)
    : plugin_(plugin), cache_(std::move(cache)), settings_(std::move(settings)), area_(area), looks_(std::move(looks)),
      display_(std::move(display)), shown_(shown), ready_(std::move(ready)) {
    for (std::size_t i = 0; i < settings_.size(); ++i) threads_.emplace_back([this, i] { Run(i); });
}

PlaybackKeyer::~PlaybackKeyer() {
    Stop();
    for (auto& t : threads_) t.join();
}

void PlaybackKeyer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

void PlaybackKeyer::Want(const std::vector<PlaybackJob>& jobs) {
    {
        std::lock_guard lock(mutex_);
        wanted_ = jobs;
        for (auto it = done_.begin(); it != done_.end();)
            it = std::any_of(jobs.begin(), jobs.end(), [&](const PlaybackJob& j) { return j.index == it->first; })
                     ? std::next(it)
                     : done_.erase(it);
    }
    wake_.notify_all();
}

bool PlaybackKeyer::Has(std::size_t index) {
    std::lock_guard lock(mutex_);
    return done_.count(index) || taken_.count(index);
}

std::shared_ptr<KeyResult> PlaybackKeyer::Take(std::size_t index) {
    std::lock_guard lock(mutex_);
    auto it = done_.find(index);
    if (it == done_.end()) return nullptr;
    auto result = std::move(it->second);
    done_.erase(it);
    return result;
}

void PlaybackKeyer::Run(std::size_t slot) {
    const KeySettings& settings = settings_[slot];
    tarnwick_engine::FilterPtr filter;
    HWND host = nullptr;
    if (settings.block) {
        filter = tarnwick_engine::NewFilter(plugin_);
        host = tarnhost::CreateHostWindow(&KeyerHostProc, "tarnwick playback");
        if (host) tarnhost::SetWindowUserValue(host, reinterpret_cast<LONG_PTR>(&stopping_));
        if (filter) filter->ReadConfig(settings.block->data());
    }
    std::unique_ptr<Bitmap> sample;
    // Sets of pictures (original, result, matte) this thread made; one is reused once nothing
    // outside holds its images.
    std::vector<std::array<QImage, 3>> made;
    auto pictures = [&made]() -> std::array<QImage, 3>& {
        for (auto& set : made)
            if (std::all_of(set.begin(), set.end(), [](const QImage& i) { return i.isNull() || i.isDetached(); }))
                return set;
        if (made.size() >= 8) made.erase(made.begin());  // all in use: the oldest is the window's to let go
        return made.emplace_back();
    };
    ViewMasks masks;  // the refinement's garbage and holdout masks, read once a frame size
    for (;;) {
        PlaybackJob job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] {
                if (stopping_) return true;
                for (const PlaybackJob& j : wanted_)
                    if (!done_.count(j.index) && !taken_.count(j.index)) return true;
                return false;
            });
            if (stopping_) break;
            for (const PlaybackJob& j : wanted_)
                if (!done_.count(j.index) && !taken_.count(j.index)) {
                    job = j;
                    break;
                }
            taken_[job.index] = 1;
        }
        const auto start = std::chrono::steady_clock::now();
        auto result = std::make_shared<KeyResult>();
        result->file = job.from.Name();
        result->frame = job.frame;
        result->area = area_;
        result->looks = looks_;
        std::shared_ptr<const DecodedFrame> decoded = cache_->Get(job.from);
        if (!decoded->bitmap) {
            result->error = decoded->error;
        } else {
            const Bitmap& source = *decoded->bitmap;
            result->original = decoded->bitmap;
            result->origin = decoded->origin;
            const DisplaySampling view = SampleArea(area_, source.Width(), source.Height());
            result->target = view.target;
            const int w = view.target.width(), h = view.target.height();
            if (w > 0 && h > 0) {
                if (!sample || sample->Width() != w || sample->Height() != h) sample = tarnhost::CreateBitmap(w, h);
                if (sample) {
                    SampleFrame(source, view, *sample);
                    if (job.scopes)
                        result->scopes = std::make_shared<const ScopeData>(
                            job.scopeRegion.isEmpty() ? MeasureScopes(*sample, {}) : MeasureScopes(source, job.scopeRegion));
                    // The refinement's stages of one pixel each, the masks sampled at the view's
                    // pixels; cleanup, which looks at neighbours, waits for the whole frame keyed
                    // when playing stops.
                    const tarnwick_refine::RefineSettings refine = PerPixelStages(settings.refine);
                    tarnwick_refine::FrameMasks inView;
                    if (refine.garbage || refine.holdout) {
                        std::string ignored;  // a mask that cannot be used: the frame unmasked (the stopped frame says why)
                        if (auto m = masks.Get(refine, source.Width(), source.Height(), job.frame, &ignored))
                            inView = SampleMasks(*m, source.Width(), view);
                    }
                    if (filter && host) {
                        const std::vector<WORD> ownAlpha = AlphaToKeep(refine, *sample);
                        filter->SetSource(sample.get());
                        filter->SetForeground(nullptr);
                        filter->RunPass(host);
                        filter->SetSource(nullptr);
                        RefineAfterPass(settings, refine, *sample, ownAlpha, inView);
                    } else if (settings.effect) {
                        StopWatch watch(stopping_);
                        settings.effect->ApplyEffect(static_cast<TimeValue>(job.frame * tarnhost::kTicksPerFrame),
                                                     sample.get(), nullptr, &watch);
                        RefineAfterPass(settings, refine, *sample, {}, inView);
                    }
                    std::shared_ptr<const DecodedFrame> plate;
                    if (looks_.backdrop.kind == Backdrop::Kind::Plate && job.plate.source)
                        plate = cache_->Get(job.plate);
                    ComposePictures(source, *sample, true, view, looks_, plate ? plate->bitmap.get() : nullptr,
                                    display_.get(), pictures(), *result, shown_);
                }
            }
        }
        result->keyMilliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double before = frameMs_.load();
        frameMs_.store(before > 0 ? 0.8 * before + 0.2 * result->keyMilliseconds : result->keyMilliseconds);
        bool wanted = false;
        {
            std::lock_guard lock(mutex_);
            taken_.erase(job.index);
            wanted = !stopping_ && std::any_of(wanted_.begin(), wanted_.end(),
                                               [&](const PlaybackJob& j) { return j.index == job.index; });
            if (wanted) done_[job.index] = result;
        }
        if (wanted) ready_(job.index);
        wake_.notify_all();
    }
    filter.reset();
    if (host) tarnhost::DestroyWindow(host);
}

}  // namespace tarnwick_desktop
