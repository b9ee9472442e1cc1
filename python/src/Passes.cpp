#include "Passes.h"

#include <cstring>
#include <vector>

#include "plugin_host/PluginHost.h"
#include "refine/MatteMasks.h"
#include "refine/RefineStage.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/EffectRender.h"
#include "tarnhost/Scenes.h"
#include "tarnhost/Time.h"

namespace tarnwick_python {
namespace {

using tarnwick_engine::PassMonitor;

// The pixels a pass works on: the output array itself when it has the plug-in's layout,
// otherwise a bitmap of the runtime's own.
struct Work {
    // When inPlace is set this bitmap only borrows the output array's memory, so that array must
    // outlive the Work.
    std::unique_ptr<Bitmap> bitmap;
    bool inPlace = false;
};

std::optional<Work> MakeWork(const ArrayView& out, std::string* error) {
    Work w;
    w.inPlace = out.IsPixels();
    w.bitmap = w.inPlace ? tarnhost::CreateBitmapOver(static_cast<BMM_Color_64*>(out.data), out.width, out.height)
                         : tarnhost::CreateBitmap(out.width, out.height);
    if (!w.bitmap) {
        *error = "not enough memory for a " + std::to_string(out.width) + " x " + std::to_string(out.height) + " bitmap";
        return std::nullopt;
    }
    return w;
}

// The source pixels: `in` copied into the work bitmap unless it already is those pixels.
void Fill(const ArrayView& in, Work& w) {
    BMM_Color_64* px = tarnhost::Pixels(*w.bitmap);
    // Comparing addresses alone is not enough: the input must also have the plug-in's layout, or
    // its samples still need converting.
    if (w.inPlace && in.data == static_cast<void*>(px) && in.IsPixels()) return;
    ToPixels(in, px);
}

KeyMatch BlockKey(const tarnwick_engine::FilterBlock& block) { return tarnwick_refine::FilterBlockKey(block.data()); }

// Judges a pass by rows written, since RunPass and ApplyEffect give no result that is used here.
// With 1080 rows expected and 700 written it returns a message; with none expected, 0 >= 0 counts
// as complete.
std::string EndedEarly(const PassMonitor& monitor, const char* pass) {
    if (monitor.RowsWritten() >= static_cast<std::uint64_t>(monitor.RowsExpected())) return {};
    return std::string(pass) + " stopped after " + std::to_string(monitor.RowsWritten()) + " of " +
           std::to_string(monitor.RowsExpected()) + " rows (a row could not be read or written)";
}

}  // namespace

std::string RunKey(const tarnhost::Plugin& plugin, const tarnwick_engine::FilterBlock& block, const ArrayView& in,
                const ArrayView& out, const tarnwick_refine::RefineSettings* refine,
                const tarnwick_refine::FrameMasks& masks) {
    std::string error;
    auto work = MakeWork(out, &error);
    if (!work) return error;
    Fill(in, *work);
    // The stage keeps the input's own alpha, which the pass overwrites.
    std::vector<WORD> ownAlpha;
    if (refine && refine->keepAlpha) {
        const BMM_Color_64* px = tarnhost::Pixels(*work->bitmap);
        ownAlpha.resize(std::size_t(out.width) * out.height);
        for (std::size_t i = 0; i < ownAlpha.size(); ++i) ownAlpha[i] = px[i].a;
    }
    tarnwick_engine::FilterPtr filter = tarnwick_engine::NewFilter(plugin);
    if (!filter) return tarnwick_engine::ModuleProblem(plugin, "the module did not create its filter");
    if (!filter->ReadConfig(block.data()))
        return tarnwick_engine::ModuleProblem(plugin, "the filter refused the settings block it handed out");
    filter->SetSource(work->bitmap.get());
    tarnwick_engine::FilterHostWindow window;
    PassMonitor monitor(nullptr, 0, *work->bitmap);
    window.Attach(&monitor);
    filter->RunPass(window.Handle());
    window.Attach(nullptr);
    filter.reset();
    if (auto early = EndedEarly(monitor, "the filter"); !early.empty()) return early;
    if (refine) {
        BMM_Color_64* px = tarnhost::Pixels(*work->bitmap);
        for (std::size_t i = 0; i < ownAlpha.size(); ++i) px[i].a = ownAlpha[i];
        tarnwick_refine::RefineKeyedFrame(px, out.width, out.height, BlockKey(block), *refine, masks);
        if (!work->inPlace && refine->despill) {
            FromPixels(px, out);
            return {};
        }
    }
    if (!work->inPlace) ColourWithAlpha(in, tarnhost::Pixels(*work->bitmap), out);
    return {};
}

std::string RunComposite(const tarnhost::Plugin& plugin, const tarnwick_engine::FilterBlock& block, const ArrayView& fg,
                      const ArrayView& bg, const ArrayView& out, const tarnwick_refine::RefineSettings* refine,
                      const tarnwick_refine::FrameMasks& masks) {
    std::string error;
    auto work = MakeWork(out, &error);
    if (!work) return error;
    Fill(bg, *work);
    // The foreground is only read: used where it lies when it has the plug-in's layout.
    std::unique_ptr<Bitmap> fgBitmap =
        fg.IsPixels() ? tarnhost::CreateBitmapOver(static_cast<BMM_Color_64*>(fg.data), fg.width, fg.height)
                      : tarnhost::CreateBitmap(fg.width, fg.height);
    if (!fgBitmap) return "not enough memory for the foreground's bitmap";
    if (!fg.IsPixels()) ToPixels(fg, tarnhost::Pixels(*fgBitmap));
    if (refine) {
        // As a refined `tarnwick composite`: FG keyed by the stage, its own alpha kept, then laid
        // over BG in straight alpha; the compositor's pass does not run.
        tarnwick_refine::RefinedComposite(tarnhost::Pixels(*work->bitmap), tarnhost::Pixels(*fgBitmap), out.width,
                                          out.height, BlockKey(block), *refine, masks);
        if (!work->inPlace) FromPixels(tarnhost::Pixels(*work->bitmap), out);
        return {};
    }
    tarnwick_engine::FilterPtr filter = tarnwick_engine::NewFilter(plugin);
    if (!filter) return tarnwick_engine::ModuleProblem(plugin, "the module did not create its filter");
    if (!filter->ReadConfig(block.data()))
        return tarnwick_engine::ModuleProblem(plugin, "the filter refused the settings block it handed out");
    filter->SetSource(work->bitmap.get());
    filter->SetForeground(fgBitmap.get());
    tarnwick_engine::FilterHostWindow window;
    PassMonitor monitor(nullptr, 0, *work->bitmap);
    window.Attach(&monitor);
    filter->RunPass(window.Handle());
    window.Attach(nullptr);
    filter.reset();
    if (auto early = EndedEarly(monitor, "the filter"); !early.empty()) return early;
    if (!work->inPlace) FromPixels(tarnhost::Pixels(*work->bitmap), out);
    return {};
}

std::string RunEffect(const tarnhost::Plugin& plugin, const tarnhost::SceneDocument& document, long long frame,
                   const ArrayView& in, const ArrayView& out) {
    std::string error;
    auto work = MakeWork(out, &error);
    if (!work) return error;
    Fill(in, *work);
    {
        // Each pass gets its own effect, made from the scene document.
        auto scene = tarnhost::LoadScene(document, {&plugin}, &error);
        if (!scene || scene->Size() == 0) return "cannot load the effect: " + error;
        ::Effect* effect = scene->At(0);
        Bitmap& bm = *work->bitmap;
        PassMonitor monitor(nullptr, 0, bm);
        tarnwick_engine::EffectAbort abort(monitor);
        RenderGlobalContext context{bm.Width(), bm.Height(), tarnhost::FrameTime(frame)};
        effect->ApplyEffect(tarnhost::FrameTime(frame), &bm, &context, &abort);
        if (auto early = EndedEarly(monitor, "the effect"); !early.empty()) return early;
    }
    if (!work->inPlace) ColourWithAlpha(in, tarnhost::Pixels(*work->bitmap), out);
    return {};
}

}  // namespace tarnwick_python
