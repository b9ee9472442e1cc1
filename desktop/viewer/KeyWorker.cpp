#include "viewer/KeyWorker.h"

#include <chrono>

#include "ImageFiles.h"
#include "PluginHost.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/Time.h"
#include "tarnhost/Windows.h"
#include "viewer/FrameImages.h"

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
        if (auto* watch = reinterpret_cast<const PassWatch*>(tarnhost::WindowUserValue(window)))
            *reinterpret_cast<BOOL*>(lParam) = watch->worker->Stale(watch->generation) ? TRUE : FALSE;
        return 0;
    }
    return tarnhost::DefWindowProc(window, message, wParam, lParam);
}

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

KeyWorker::KeyWorker(const tarnhost::Plugin& plugin, Deliver deliver)
    : plugin_(plugin), deliver_(std::move(deliver)), thread_([this] { Loop(); }) {}

KeyWorker::~KeyWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
        latest_.fetch_add(1);  // whatever runs is stale now
    }
    wake_.notify_one();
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
        std::shared_ptr<KeyResult> result = Key(request);
        if (result && !Stale(request.generation)) deliver_(std::move(result));
    }
    filter_.reset();
    if (host_) tarnhost::DestroyWindow(host_);
    host_ = nullptr;
}

std::shared_ptr<KeyResult> KeyWorker::Key(const KeyRequest& request) {
    auto result = std::make_shared<KeyResult>();
    result->generation = request.generation;
    result->file = request.file;
    result->frame = request.frame;
    if (request.file != sourceFile_ || !source_) {
        std::string error;
        auto loaded = tarnwick_cli::ReadImage(request.file, &error);
        if (!loaded) {
            result->error = error;
            return result;
        }
        source_ = std::shared_ptr<const Bitmap>(std::move(loaded->bitmap));
        sourceFile_ = request.file;
        sourcePicture_ = QImage();
        OverCheckerboard(*source_, sourcePicture_);
    }
    if (Stale(request.generation)) return nullptr;
    result->original = source_;
    result->originalPicture = sourcePicture_;

    const auto start = std::chrono::steady_clock::now();
    turn_ ^= 1;
    std::shared_ptr<Bitmap>& work = spare_[turn_];
    if (!work || work.use_count() > 1 || work->Width() != source_->Width() || work->Height() != source_->Height())
        work = std::shared_ptr<Bitmap>(tarnhost::CreateBitmap(source_->Width(), source_->Height()));
    if (!work) {
        result->error = request.file + ": not enough memory to key a copy of this frame";
        return result;
    }
    CopyPixels(*source_, *work);
    PassWatch watch{this, request.generation};
    if (request.settings.block) {
        if (!filter_) filter_ = tarnwick_cli::NewFilter(plugin_);
        if (!host_) host_ = tarnhost::CreateHostWindow(&FilterHostProc, "tarnwick view");
        tarnwick_cli::FilterPtr& filter = filter_;
        HWND host = host_;
        if (!filter || !filter->ReadConfig(request.settings.block->data())) {
            result->error = tarnwick_cli::ModuleProblem(plugin_, "its filter did not take the settings block");
            return result;
        }
        tarnhost::SetWindowUserValue(host, reinterpret_cast<LONG_PTR>(&watch));
        filter->SetSource(work.get());
        filter->SetForeground(nullptr);
        filter->RunPass(host);
        filter->SetSource(nullptr);
        tarnhost::SetWindowUserValue(host, 0);
    } else if (request.settings.effect) {
        EffectWatch abort(watch);
        const TimeValue t = static_cast<TimeValue>(request.frame * tarnhost::kTicksPerFrame);
        request.settings.effect->ApplyEffect(t, work.get(), nullptr, &abort);
    }
    if (Stale(request.generation)) return nullptr;  // the pass may have stopped part way
    result->keyMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    result->keyed = work;
    OverCheckerboard(*work, resultSpare_[turn_]);
    MatteOf(*work, matteSpare_[turn_]);
    result->resultPicture = resultSpare_[turn_];
    result->mattePicture = matteSpare_[turn_];
    return result;
}

}  // namespace tarnwick_desktop
