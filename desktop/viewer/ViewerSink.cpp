#include "viewer/ViewerSink.h"

#include <algorithm>

#include "pipeline/FrameRun.h"
#include "tarnhost/Bitmaps.h"
#include "viewer/FrameImages.h"

namespace tarnwick_desktop {

namespace {

struct MadeResult : tarnwick_engine::SinkHold {
    explicit MadeResult(std::shared_ptr<KeyResult> r) : result(std::move(r)) {}
    std::shared_ptr<KeyResult> result;
};

}  // namespace

ViewerSink::ViewerSink(std::shared_ptr<FrameCache> cache, PlaybackInput& input, const PlayheadFeed& feed,
                       ViewerSinkSetup setup, Deliver deliver)
    : cache_(std::move(cache)), input_(input), feed_(feed), setup_(std::move(setup)), deliver_(std::move(deliver)) {}

bool ViewerSink::Open(int workers, std::string*) {
    made_.assign(static_cast<std::size_t>(std::max(workers, 1)), {});
    return true;
}

bool ViewerSink::Wanted(const tarnwick_engine::PipelineFrame& frame) {
    return feed_.StepOf(frame.seq) > shown_.load();
}

void ViewerSink::SetShown(std::int64_t step) {
    std::int64_t before = shown_.load();
    while (step > before && !shown_.compare_exchange_weak(before, step)) {
    }
}

std::array<QImage, 3>& ViewerSink::Pictures(int slot) {
    auto& made = made_.at(static_cast<std::size_t>(slot));
    for (auto& set : made)
        if (std::all_of(set.begin(), set.end(), [](const QImage& i) { return i.isNull() || i.isDetached(); }))
            return set;
    if (made.size() >= 8) made.erase(made.begin());  // all in use: the oldest is the window's to let go
    return made.emplace_back();
}

tarnwick_engine::FrameOutcome ViewerSink::Take(tarnwick_engine::PipelineFrame& frame, Bitmap& keyed,
                                               const tarnwick_engine::ImageOrigin&, tarnwick_engine::Worker& worker) {
    auto read = input_.Take(frame.seq);
    if (!read) return tarnwick_engine::FrameOutcome::Fail("the frame's pixels went before its pictures were made");
    const Bitmap& source = *read->decoded->bitmap;
    auto result = std::make_shared<KeyResult>();
    result->file = frame.files->inputs.empty() ? std::string() : frame.files->inputs.front();
    result->frame = frame.files->frame;
    result->area = setup_.area;
    result->looks = setup_.looks;
    result->original = read->decoded->bitmap;
    result->origin = read->decoded->origin;
    result->target = read->view.target;
    const bool inView = !read->view.target.isEmpty();
    if (inView && setup_.scopePeriod && frame.index % setup_.scopePeriod == 0) {
        if (!setup_.scopeRegion.isEmpty()) {
            result->scopes = std::make_shared<const ScopeData>(MeasureScopes(source, setup_.scopeRegion));
        } else if (auto sample = worker.pool->Take(keyed.Width(), keyed.Height())) {
            // The pixels in view as read, before the pass gave them their matte.
            SampleFrame(source, read->view, *sample);
            result->scopes = std::make_shared<const ScopeData>(MeasureScopes(*sample, {}));
        }
    }
    std::shared_ptr<const DecodedFrame> plate;
    if (setup_.looks.backdrop.kind == Backdrop::Kind::Plate && frame.index < setup_.plates.size() &&
        setup_.plates[frame.index].source)
        plate = cache_->Get(setup_.plates[frame.index]);
    if (plate && !plate->bitmap) result->plateError = plate->error;
    if (inView)
        ComposePictures(source, keyed, true, read->view, setup_.looks, plate ? plate->bitmap.get() : nullptr,
                        setup_.display.get(), Pictures(worker.slot), *result, setup_.shown);
    result->keyMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - read->started).count();
    frame.made = std::make_unique<MadeResult>(std::move(result));
    return frame.outcome;
}

tarnwick_engine::FrameOutcome ViewerSink::Put(tarnwick_engine::PipelineFrame& frame) {
    if (auto* made = dynamic_cast<MadeResult*>(frame.made.get())) deliver_(feed_.StepOf(frame.seq), made->result);
    return frame.outcome;
}

void ViewerSink::Missed(const tarnwick_engine::PipelineFrame& frame) {
    input_.Take(frame.seq);  // what it was read as, if it was
    if (frame.dropped || frame.outcome.kind != tarnwick_engine::FrameOutcome::Failed) return;
    auto result = std::make_shared<KeyResult>();
    result->file = frame.files->inputs.empty() ? std::string() : frame.files->inputs.front();
    result->frame = frame.files->frame;
    result->area = setup_.area;
    result->looks = setup_.looks;
    result->error = frame.outcome.error;
    deliver_(feed_.StepOf(frame.seq), std::move(result));
}

}  // namespace tarnwick_desktop
