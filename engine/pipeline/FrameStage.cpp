#include "pipeline/FrameStage.h"

#include <cstring>
#include <new>

#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {

FrameOutcome RunPassWithStages(const FrameStages& stages, long long frame, Bitmap& source, const Bitmap* foreground,
                               const std::function<FrameOutcome()>& pass) {
    if (stages.empty()) return pass();
    bool keepSource = false, keepAlpha = false;
    for (const auto& s : stages) {
        const bool after = s->Where() == FrameStage::Place::AfterPass;
        keepSource |= after && s->Needs().source;
        keepAlpha |= after && s->Needs().sourceAlpha;
    }
    std::vector<WORD> alpha;
    auto runPlace = [&](FrameStage::Place place, const Bitmap* before, FrameOutcome* outcome) -> std::string {
        for (const auto& s : stages) {
            if (s->Where() != place) continue;
            const bool after = place == FrameStage::Place::AfterPass;
            StageFrame f{frame, source, after && s->Needs().source ? before : nullptr, foreground,
                         after && s->Needs().sourceAlpha ? &alpha : nullptr, outcome};
            if (std::string error = s->Run(f); !error.empty()) return error;
        }
        return {};
    };
    if (std::string error = runPlace(FrameStage::Place::BeforePass, nullptr, nullptr); !error.empty())
        return FrameOutcome::Fail(error);
    if (keepAlpha) {
        const BMM_Color_64* px = tarnhost::Pixels(source);
        alpha.resize(std::size_t(source.Width()) * source.Height());
        for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = px[i].a;
    }
    std::unique_ptr<Bitmap> copy;
    if (keepSource) {
        copy = tarnhost::CreateBitmap(source.Width(), source.Height());
        if (!copy) throw std::bad_alloc();
        std::memcpy(tarnhost::Pixels(*copy), tarnhost::Pixels(source),
                    sizeof(BMM_Color_64) * std::size_t(source.Width()) * source.Height());
    }
    FrameOutcome done = pass();
    if (done.kind != FrameOutcome::Done) return done;
    if (std::string error = runPlace(FrameStage::Place::AfterPass, copy.get(), &done); !error.empty())
        return FrameOutcome::Fail(error);
    return done;
}

}  // namespace tarnwick_engine
