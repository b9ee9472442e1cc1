#include "pipeline/PluginPasses.h"

#include <cstring>
#include <optional>
#include <vector>

#include "frames/AlphaTally.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/EffectRender.h"
#include "tarnhost/Scenes.h"
#include "tarnhost/Time.h"

namespace tarnwick_engine {

namespace {

// The key and thresholds of a block, as the filter compares them.
struct BlockMatch {
    std::int32_t key[3];
    std::int32_t thr[3];
};

BlockMatch MatchOf(const FilterBlock& block) {
    BlockMatch m;
    for (int c = 0; c < 3; ++c) {
        std::uint16_t k;
        std::memcpy(&k, block.data() + 4 + 2 * c, sizeof k);
        m.key[c] = k;
        std::memcpy(&m.thr[c], block.data() + 12 + 4 * c, sizeof m.thr[c]);
    }
    return m;
}

std::uint64_t CountMatches(const BMM_Color_64* px, std::size_t n, const BlockMatch& m) {
    auto near = [](std::int32_t v, std::int32_t k, std::int32_t t) { return (v > k ? v - k : k - v) < t; };
    std::uint64_t keyed = 0;
    for (std::size_t i = 0; i < n; ++i)
        keyed += near(px[i].r, m.key[0], m.thr[0]) && near(px[i].g, m.key[1], m.thr[1]) &&
                 near(px[i].b, m.key[2], m.thr[2]);
    return keyed;
}

// A streamed foreground's keyed pixels, counted row by row as the pass reads them (it reads each
// row whole, once): the bitmap never holds the frame to count afterwards.
class ForegroundTally {
public:
    ForegroundTally(Bitmap& fg, const FilterBlock& block) : fg_(fg), match_(MatchOf(block)), rows_(fg.Height(), 0) {
        const int w = fg.Width(), h = fg.Height();
        tarnhost::WatchReads(fg_, [this, w, h](int x, int y, int count, const BMM_Color_64* px) {
            if (x == 0 && count == w && y >= 0 && y < h) rows_[std::size_t(y)] = CountMatches(px, std::size_t(w), match_);
        });
    }
    ~ForegroundTally() { tarnhost::WatchReads(fg_, {}); }
    ForegroundTally(const ForegroundTally&) = delete;
    ForegroundTally& operator=(const ForegroundTally&) = delete;
    std::uint64_t Count() const {
        std::uint64_t total = 0;
        for (const auto n : rows_) total += n;
        return total;
    }

private:
    Bitmap& fg_;
    BlockMatch match_;
    std::vector<std::uint64_t> rows_;
};

}  // namespace

// Foreground pixels that match the block's key, where the compositor lets the background show:
// on each channel |pixel - key| < threshold, in signed 32-bit arithmetic as the filter compares.
std::uint64_t CountKeyedForeground(const Bitmap& fg, const FilterBlock& block) {
    const BMM_Color_64* px = tarnhost::Pixels(fg);
    if (px == nullptr) return 0;
    return CountMatches(px, std::size_t(fg.Width()) * fg.Height(), MatchOf(block));
}

FrameOutcome RunFilterPass(const tarnhost::Plugin& plugin, const FilterBlock& block, Bitmap& source, const Bitmap* fg,
                           Worker& worker) {
    FilterPtr filter = NewFilter(plugin);
    if (!filter) return FrameOutcome::Fail(ModuleProblem(plugin, "the module did not create its filter"));
    if (!filter->ReadConfig(block.data()))
        return FrameOutcome::Fail(ModuleProblem(plugin, "the filter refused the settings block it handed out"));
    // The foreground is only read by the pass, so a still one is shared by every frame.
    filter->SetSource(&source);
    if (fg) filter->SetForeground(const_cast<Bitmap*>(fg));

    // In filter use the keyed pixels are the transparent ones, counted as the pass writes them.
    std::optional<AlphaTally> transparent;
    if (!fg && worker.countKeyed) transparent.emplace(source, WORD{0});
    std::optional<ForegroundTally> keyedForeground;
    if (fg && worker.countKeyed && tarnhost::Pixels(*fg) == nullptr)
        keyedForeground.emplace(*const_cast<Bitmap*>(fg), block);
    PassMonitor monitor(worker.progress, worker.slot, source, worker.stop);
    worker.window->Attach(&monitor);
    filter->RunPass(worker.window->Handle());
    worker.window->Attach(nullptr);
    filter.reset();
    if (auto early = PassEndedEarly(monitor, "the filter")) return *early;

    FrameOutcome done;
    done.pixels = std::uint64_t(source.Width()) * source.Height();
    if (worker.countKeyed)
        done.keyed = keyedForeground ? keyedForeground->Count()
                     : fg            ? CountKeyedForeground(*fg, block)
                                     : transparent->Count();
    return done;
}

FrameOutcome RunEffectPass(const tarnhost::Plugin& plugin, const tarnhost::SceneDocument& sceneDocument,
                           WORD matchAlpha, long long frame, Bitmap& bm, Worker& worker) {
    std::string error;
    {
        // Each frame gets its own effect, made from the run's scene document.
        auto scene = tarnhost::LoadScene(sceneDocument, {&plugin}, &error);
        if (!scene || scene->Size() == 0) return FrameOutcome::Fail("cannot load the effect: " + error);
        Effect* effect = scene->At(0);
        // The keyed pixels are those of the matching alpha, counted as the pass writes them.
        std::optional<AlphaTally> matched;
        if (worker.countKeyed) matched.emplace(bm, matchAlpha);
        PassMonitor monitor(worker.progress, worker.slot, bm, worker.stop);
        EffectAbort abort(monitor);
        RenderGlobalContext context{bm.Width(), bm.Height(), tarnhost::FrameTime(frame)};
        effect->ApplyEffect(tarnhost::FrameTime(frame), &bm, &context, &abort);
        if (auto early = PassEndedEarly(monitor, "the effect")) return *early;
        FrameOutcome done;
        done.pixels = std::uint64_t(bm.Width()) * bm.Height();
        if (matched) done.keyed = matched->Count();
        return done;
    }
}

}  // namespace tarnwick_engine
