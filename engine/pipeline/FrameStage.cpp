#include "pipeline/FrameStage.h"

#include <cstring>
#include <new>

#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {

FrameOutcome RunPassWithStages(const FrameStages& stages, long long frame, Bitmap& source, const Bitmap* foreground,
                               const std::function<FrameOutcome()>& pass) {
    if (stages.empty()) return pass();
    bool keepSource = false;
    for (const auto& s : stages)
        keepSource |= s->Where() == FrameStage::Place::AfterPass && s->Needs().source;
    auto runPlace = [&](FrameStage::Place place, const Bitmap* before) -> std::string {
        for (const auto& s : stages) {
            if (s->Where() != place) continue;
            StageFrame f{frame, source, place == FrameStage::Place::AfterPass && s->Needs().source ? before : nullptr,
                         foreground};
            if (std::string error = s->Run(f); !error.empty()) return error;
        }
        return {};
    };
    if (std::string error = runPlace(FrameStage::Place::BeforePass, nullptr); !error.empty())
        return FrameOutcome::Fail(error);
    std::unique_ptr<Bitmap> copy;
    if (keepSource) {
        copy = tarnhost::CreateBitmap(source.Width(), source.Height());
        if (!copy) throw std::bad_alloc();
        std::memcpy(tarnhost::Pixels(*copy), tarnhost::Pixels(source),
                    sizeof(BMM_Color_64) * std::size_t(source.Width()) * source.Height());
    }
    FrameOutcome done = pass();
    if (done.kind != FrameOutcome::Done) return done;
    if (std::string error = runPlace(FrameStage::Place::AfterPass, copy.get()); !error.empty())
        return FrameOutcome::Fail(error);
    return done;
}

}  // namespace tarnwick_engine
