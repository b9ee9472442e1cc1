#include "viewer/KeyWorker.h"

#include "refine/RefineStage.h"

#include <chrono>

#include "outputs/ImageFiles.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/Time.h"
#include "tarnhost/Windows.h"
#include "viewer/FrameImages.h"
#include "viewer/ViewRefinement.h"

namespace tarnwick_desktop {

namespace {

constexpr UINT kFilterAbortQuery = WM_USER + 0x21;

// The filter's host window: its abort query answers whether the pass's request is stale.
struct PassWatch {
    const KeyWorker* worker;
    std::uint64_t generation;
};

LRESULT CALLBACK FilterHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kFilterAbortQuery && lParam != 0) {
        // The user value is set just for the length of a pass; outside one, the query leaves the
        // caller's answer as it was.
        if (auto* watch = reinterpret_cast<const PassWatch*>(tarnhost::WindowUserValue(window)))
            *reinterpret_cast<BOOL*>(lParam) = watch->worker->Stale(watch->generation) ? TRUE : FALSE;
        return 0;
    }
    return tarnhost::DefWindowProc(window, message, wParam, lParam);
}

// Gives an effect the same staleness answer as the filter's window gives, from both Check and
// Progress, so either call can end a render early.
class EffectWatch final : public CheckAbortCallback {
public:
    explicit EffectWatch(const PassWatch& watch) : watch_(watch) {}
    virtual ~EffectWatch() = default;
    BOOL Check() override { return watch_.worker->Stale(watch_.generation) ? TRUE : FALSE; }
    BOOL Progress(int, int) override { return Check(); }
    void SetTitle(const char*) override {}

private:
    PassWatch watch_;
};

}  // namespace

KeyWorker::KeyWorker(const tarnhost::Plugin& plugin, std::shared_ptr<FrameCache> cache, Deliver deliver)
    : plugin_(plugin), deliver_(std::move(deliver)), cache_(std::move(cache)),
      refiner_(std::make_unique<RefineThread>()), thread_([this] { Loop(); }) {}

KeyWorker::~KeyWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
        latest_.fetch_add(1);  // whatever runs is stale now
    }
    wake_.notify_one();
    refiner_->Poke();
    thread_.join();
}

std::uint64_t KeyWorker::Submit(KeyRequest request) {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = latest_.fetch_add(1) + 1;
        request.generation = generation;
        pending_ = std::move(request);  // an older one still waiting is dropped
    }
    wake_.notify_one();
    refiner_->Poke();  // a whole frame being refined for an older request is left to end alone
    return generation;
}

void KeyWorker::Loop() {
    for (;;) {
        KeyRequest request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || pending_; });
            if (stopping_) break;
            request = std::move(*pending_);
            pending_.reset();
        }
        // Runs without the lock, so Submit does not wait for a pass. Null means the request went
        // stale on the way.
        std::shared_ptr<KeyResult> result = Key(request);
        if (result && !Stale(request.generation)) deliver_(std::move(result));
    }
    // Released here because the filter and its window were created on this thread, and Win32 lets
    // just the creating thread destroy a window.
    keyed_.reset();
    keyedFor_.reset();
    filter_.reset();
    if (host_) tarnhost::DestroyWindow(host_);
    host_ = nullptr;
}

namespace {

// Whether two requests key the same frame the same way (the view aside).
bool SameKeying(const KeyRequest& a, const KeyRequest& b) {
    return a.file == b.file && a.frame == b.frame && a.settings.block == b.settings.block &&
           a.settings.effect == b.settings.effect && a.settings.refine == b.settings.refine;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void ComposePictures(const Bitmap& source, const Bitmap& keyed, bool sampled, const DisplaySampling& view,
                     const ViewLooks& looks, const Bitmap* plate, const tarnwick_colour::ColourTransform* display,
                     std::array<QImage, 3>& p, KeyResult& into, PictureSet wanted) {
    if (wanted.original) ComposeArea(source, view, false, &p[0], nullptr);
    if (looks.backdrop.kind == Backdrop::Kind::Checker) {
        if (wanted.result || wanted.matte)
            ComposeArea(keyed, view, sampled, wanted.result ? &p[1] : nullptr, wanted.matte ? &p[2] : nullptr);
    } else {
        if (wanted.matte) ComposeArea(keyed, view, sampled, nullptr, &p[2]);
        if (wanted.result) ComposeOver(keyed, view, sampled, looks.backdrop, plate, &p[1]);
    }
    if (display) {
        if (wanted.original) ApplyDisplay(*display, p[0]);
        if (wanted.result) ApplyDisplay(*display, p[1]);
    }
    into.originalPicture = wanted.original ? p[0] : QImage();
    into.resultPicture = wanted.result ? p[1] : QImage();
    into.mattePicture = wanted.matte ? p[2] : QImage();
    for (std::size_t i = 0; i < looks.extra.size(); ++i) {
        QImage& e = into.extraPictures[i];
        e = QImage();  // not shared with a delivery made before
        switch (looks.extra[i]) {
        case ViewMode::Red: ComposeChannel(keyed, view, sampled, Channel::Red, &e); break;
        case ViewMode::Green: ComposeChannel(keyed, view, sampled, Channel::Green, &e); break;
        case ViewMode::Blue: ComposeChannel(keyed, view, sampled, Channel::Blue, &e); break;
        case ViewMode::Tint: ComposeTint(keyed, view, sampled, looks.tint, &e); break;
        default: break;
        }
    }
}

PictureSet PicturesShown(ViewMode mode, const std::array<ViewMode, 2>& wipe) {
    PictureSet shown{false, false, false};
    auto add = [&](ViewMode m) {
        shown.original = shown.original || m == ViewMode::Original;
        shown.result = shown.result || m == ViewMode::Result;
        shown.matte = shown.matte || m == ViewMode::Matte;
    };
    if (mode == ViewMode::Split) {
        add(wipe[0]);
        add(wipe[1]);
    } else {
        add(mode);
    }
    return shown;
}

std::shared_ptr<Bitmap> KeyWorker::FrameBuffer(int width, int height) {
    for (auto& f : frames_)
        if (f && f.use_count() == 1 && f->Width() == width && f->Height() == height) return f;
    for (auto& f : frames_)
        if (!f || f.use_count() == 1) return f = std::shared_ptr<Bitmap>(tarnhost::CreateBitmap(width, height));
    // With all three in use, one slot is given a new bitmap; the old one lives on with whoever
    // still holds it.
    turn_ = (turn_ + 1) % 3;
    return frames_[turn_] = std::shared_ptr<Bitmap>(tarnhost::CreateBitmap(width, height));
}

std::array<QImage, 3>& KeyWorker::Pictures() {
    for (auto& set : pictures_) {
        bool free = true;
        // Delivered images share their data with the receiver's copies, so a set is free again
        // once those copies are gone.
        for (const QImage& i : set) free = free && (i.isNull() || i.isDetached());
        if (free) return set;
    }
    turn_ = (turn_ + 1) % 3;
    for (QImage& i : pictures_[turn_]) i = QImage();  // shared: new ones are made
    return pictures_[turn_];
}

bool KeyWorker::Refine(const KeyRequest& request, Bitmap& bitmap, const std::vector<WORD>& ownAlpha, KeyResult& result,
                       const DisplaySampling* sampled, const std::shared_ptr<Bitmap>& owner) {
    // The stage after the pass, as tarnwick key and tarnwick effect run it.
    const tarnwick_refine::RefineSettings& wanted = request.settings.refine;
    if (!wanted.Any() || Stale(request.generation)) return true;
    tarnwick_refine::FrameMasks none;
    std::shared_ptr<const tarnwick_refine::FrameMasks> masks;
    if (wanted.garbage || wanted.holdout) {
        if (!masks_) masks_ = std::make_unique<ViewMasks>();
        std::string error;
        masks = masks_->Get(wanted, source_->Width(), source_->Height(), request.frame, &error);
        if (!masks) {
            result.error = error;
            return false;
        }
    }
    if (sampled) {
        const tarnwick_refine::FrameMasks inView = masks ? SampleMasks(*masks, source_->Width(), *sampled) : none;
        RefineViewPixels(request.settings, PerPixelStages(wanted), bitmap, ownAlpha, inView);
        return true;
    }
    // The whole frame on the refinement's thread, on copies it owns, so a newer request need not
    // wait for it: left behind, it ends alone and the frame it refined is not shown (Key finds
    // the request stale).
    if (!owner) {
        RefineAfterPass(request.settings, wanted, bitmap, ownAlpha, masks ? *masks : none);
        return true;
    }
    auto job = [settings = request.settings, wanted, owner, ownAlpha, masks] {
        tarnwick_refine::FrameMasks none;
        RefineAfterPass(settings, wanted, *owner, ownAlpha, masks ? *masks : none);
    };
    const std::uint64_t generation = request.generation;
    refiner_->Run(std::move(job), [this, generation] { return Stale(generation); });
    return true;
}

bool KeyWorker::RunPass(const KeyRequest& request, Bitmap& bitmap, KeyResult& result, const DisplaySampling* sampled,
                        const std::shared_ptr<Bitmap>& owner) {
    PassWatch watch{this, request.generation};
    if (request.settings.block) {
        if (!filter_) filter_ = tarnwick_engine::NewFilter(plugin_);
        if (!host_) host_ = tarnhost::CreateHostWindow(&FilterHostProc, "tarnwick view");
        if (!filter_ || !filter_->ReadConfig(request.settings.block->data())) {
            result.error = tarnwick_engine::ModuleProblem(plugin_, "its filter did not take the settings block");
            return false;
        }
        tarnhost::SetWindowUserValue(host_, reinterpret_cast<LONG_PTR>(&watch));
        // Keeping the input's alpha, the pass's matte is made again from the colours and the
        // alpha as read.
        const std::vector<WORD> ownAlpha = AlphaToKeep(request.settings.refine, bitmap);
        filter_->SetSource(&bitmap);
        filter_->SetForeground(nullptr);
        filter_->RunPass(host_);
        filter_->SetSource(nullptr);
        tarnhost::SetWindowUserValue(host_, 0);
        if (!Refine(request, bitmap, ownAlpha, result, sampled, owner)) return false;
    } else if (request.settings.effect) {
        EffectWatch abort(watch);
        const TimeValue t = static_cast<TimeValue>(request.frame * tarnhost::kTicksPerFrame);
        request.settings.effect->ApplyEffect(t, &bitmap, nullptr, &abort);
        if (!Refine(request, bitmap, {}, result, sampled, owner)) return false;
    }
    return true;
}

std::shared_ptr<KeyResult> KeyWorker::Key(const KeyRequest& request) {
    const auto start = std::chrono::steady_clock::now();
    auto result = std::make_shared<KeyResult>();
    result->generation = request.generation;
    result->file = request.file;
    result->frame = request.frame;
    result->area = request.area;
    result->looks = request.looks;
    if (request.file != sourceFile_ || !source_) {
        std::shared_ptr<const DecodedFrame> decoded = cache_->Get(request.from);
        if (!decoded->bitmap) {
            result->error = decoded->error;
            return result;
        }
        source_ = decoded->bitmap;
        origin_ = decoded->origin;
        sourceFile_ = request.file;
    }
    if (Stale(request.generation)) return nullptr;
    result->original = source_;
    result->origin = origin_;
    const int width = source_->Width(), height = source_->Height();
    const DisplaySampling view = SampleArea(request.area, width, height);
    result->target = view.target;
    const ViewLooks& looks = request.looks;
    const bool overPlate = looks.backdrop.kind == Backdrop::Kind::Plate && request.plate.source;
    // The plate's frames come through the cache, as the frames do: an image's, or a clip's decoded.
    plate_ = overPlate ? cache_->Get(request.plate) : nullptr;
    if (looks.backdrop.kind == Backdrop::Kind::Plate)
        result->plateError = plate_ && !plate_->bitmap ? plate_->error : request.plateProblem;
    const Bitmap* plate = plate_ ? plate_->bitmap.get() : nullptr;
    auto compose = [&](KeyResult& into, const Bitmap& keyed, bool sampled) {
        ComposePictures(*source_, keyed, sampled, view, looks, plate, request.display.get(), Pictures(), into);
    };

    // The scopes of a frame (or region) measured once, after the pictures in view are out.
    auto measure = [&](KeyResult& into) {
        if (!request.scopes) return;
        const QRect region = request.scopeRegion.isEmpty() ? QRect(0, 0, width, height)
                                                           : request.scopeRegion.intersected(QRect(0, 0, width, height));
        if (!scopes_ || scopesFile_ != request.file || scopes_->region != region)
            scopes_ = std::make_shared<const ScopeData>(MeasureScopes(*source_, region));
        scopesFile_ = request.file;
        into.scopes = scopes_;
    };

    // Only the view moved: the frame keyed last is composed again.
    if (keyed_ && keyedFor_ && SameKeying(*keyedFor_, request)) {
        compose(*result, *keyed_, false);
        measure(*result);
        result->keyed = keyed_;
        result->keyMilliseconds = MillisecondsSince(start);
        return result;
    }

    // The pixels in view first, when they are clearly fewer than the frame's.
    bool delivered = false;
    if (view.Pixels() > 0 && view.Pixels() * 2 < static_cast<long long>(width) * height) {
        const int w = view.target.width(), h = view.target.height();
        if (!sample_ || sample_->Width() != w || sample_->Height() != h) sample_ = tarnhost::CreateBitmap(w, h);
        if (sample_) {
            SampleFrame(*source_, view, *sample_);
            if (!RunPass(request, *sample_, *result, &view)) return result;
            if (Stale(request.generation)) return nullptr;
            compose(*result, *sample_, true);
            result->keyMilliseconds = MillisecondsSince(start);
            deliver_(result);
            delivered = true;
        }
    }

    // While playing, the pixels in view are all a frame needs.
    if (delivered && !request.wholeFrame) return nullptr;
    std::shared_ptr<Bitmap> work = FrameBuffer(width, height);
    if (!work) {
        auto failed = delivered ? std::make_shared<KeyResult>(*result) : result;
        failed->error = request.file + ": not enough memory to key a copy of this frame";
        return failed;
    }
    CopyPixels(*source_, *work);
    auto full = delivered ? std::make_shared<KeyResult>(*result) : result;  // the first is the window's now
    if (!RunPass(request, *work, *full, nullptr, work)) return full;
    if (Stale(request.generation)) return nullptr;  // the pass may have stopped part way
    keyed_ = work;
    keyedFor_ = request;
    full->keyed = work;
    if (!delivered) compose(*full, *work, false);
    measure(*full);
    full->keyMilliseconds = MillisecondsSince(start);
    return full;
}

}  // namespace tarnwick_desktop
