#include "PassInstance.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "FramePixels.h"
#include "SharedPlugin.h"
#include "refine/MatteMasks.h"
#include "refine/RefineStage.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_frei0r {
namespace {

// The filter's Control dialog, which makes the block as `tarnwick key` makes it, is one modal
// dialog at a time in the process.
std::mutex g_dialog;

const char* UseName(Use use) { return use == Use::Key ? "Tarnwick key" : "Tarnwick composite"; }

}  // namespace

std::unique_ptr<PassInstance> PassInstance::Create(Use use, const std::string& moduleFolder, unsigned width,
                                                   unsigned height) {
    if (width == 0 || height == 0 || width > 65535 || height > 65535) {
        std::fprintf(stderr, "%s: cannot key a %u x %u frame (each side 1..65535)\n", UseName(use), width, height);
        return nullptr;
    }
    std::shared_ptr<const tarnhost::Plugin> plugin = AcquirePlugin(moduleFolder);
    if (!plugin) return nullptr;
    std::unique_ptr<PassInstance> instance;
    try {
        instance.reset(new PassInstance(use, std::move(plugin), width, height));
    } catch (...) {
        // The instance never held its use of the plug-in; give it back before the host hears.
        ReleasePlugin();
        throw;
    }
    if (!instance->source_ || (use == Use::Composite && !instance->foreground_) || !instance->filter_) {
        std::fprintf(stderr, "%s: cannot make an instance for %u x %u frames (%s)\n", UseName(use), width, height,
                     instance->filter_ ? "not enough memory for its bitmaps" : "the module did not create its filter");
        return nullptr;
    }
    return instance;
}

PassInstance::PassInstance(Use use, std::shared_ptr<const tarnhost::Plugin> plugin, unsigned width, unsigned height)
    : use_(use), plugin_(std::move(plugin)), count_(std::size_t(width) * height) {
    source_ = tarnhost::CreateBitmap(static_cast<int>(width), static_cast<int>(height));
    if (use == Use::Composite) foreground_ = tarnhost::CreateBitmap(static_cast<int>(width), static_cast<int>(height));
    filter_ = tarnwick_engine::NewFilter(*plugin_);
}

PassInstance::~PassInstance() {
    // The filter is the module's: it goes before the module may be unloaded.
    filter_.reset();
    plugin_.reset();
    ReleasePlugin();
}

void PassInstance::Fail(const std::string& what) {
    if (failureSaid_) return;
    failureSaid_ = true;
    std::fprintf(stderr, "%s: %s; frames pass through unchanged\n", UseName(use_), what.c_str());
}

bool PassInstance::BlockReady() {
    if (blockFor_ && *blockFor_ == settings_) return true;
    if (std::string why = CheckRefinement(settings_); !why.empty()) {
        // Said once per settings that cannot be used; the frames pass through meanwhile.
        if (!refusedFor_ || !(*refusedFor_ == settings_))
            std::fprintf(stderr, "%s: %s; frames pass through unchanged\n", UseName(use_), why.c_str());
        refusedFor_ = settings_;
        return false;
    }
    tarnwick_engine::FilterKeySettings wanted;
    wanted.key = tarnwick_engine::Rgb8{settings_.key[0], settings_.key[1], settings_.key[2]};
    wanted.threshold = tarnwick_engine::Rgb8{settings_.threshold[0], settings_.threshold[1], settings_.threshold[2]};
    std::string error;
    std::optional<tarnwick_engine::FilterBlock> block;
    {
        std::lock_guard lock(g_dialog);
        block = tarnwick_engine::BuildFilterBlock(*plugin_, wanted, &error);
    }
    if (!block) {
        Fail(error);
        return false;
    }
    if (!filter_->ReadConfig(block->data())) {
        Fail(tarnwick_engine::ModuleProblem(*plugin_, "the filter refused the settings block it handed out"));
        return false;
    }
    block_ = *block;
    blockFor_ = settings_;
    return true;
}

bool PassInstance::RunPass() {
    filter_->SetSource(source_.get());
    if (use_ == Use::Composite) filter_->SetForeground(foreground_.get());
    tarnwick_engine::PassMonitor monitor(nullptr, 0, *source_);
    window_.Attach(&monitor);
    filter_->RunPass(window_.Handle());
    window_.Attach(nullptr);
    if (monitor.RowsWritten() < static_cast<std::uint64_t>(monitor.RowsExpected())) {
        Fail("the filter stopped after " + std::to_string(monitor.RowsWritten()) + " of " +
             std::to_string(monitor.RowsExpected()) + " rows");
        return false;
    }
    return true;
}

const tarnwick_refine::FrameMasks& PassInstance::MasksFor(const tarnwick_refine::RefineSettings& refine) {
    if (!masksFor_ || !(*masksFor_ == refine)) {
        masks_ = {};
        const int w = source_->Width(), h = source_->Height();
        if (refine.garbage) masks_.garbage = tarnwick_refine::RectangleMask(*refine.garbage->rect, w, h);
        if (refine.holdout) masks_.holdout = tarnwick_refine::RectangleMask(*refine.holdout->rect, w, h);
        masksFor_ = refine;
    }
    return masks_;
}

void PassInstance::Key(const std::uint32_t* in, std::uint32_t* out) {
    FrameToPixels(in, count_, tarnhost::Pixels(*source_));
    if (BlockReady() && RunPass()) {
        const int w = source_->Width(), h = source_->Height();
        if (const auto refine = RefinementOf(settings_, w, h)) {
            // The stage after the pass, as `tarnwick key --refine` runs it: on the pass's output,
            // the frame's colours with the pass's alpha (or, keeping the input's alpha, its own).
            BMM_Color_64* px = tarnhost::Pixels(*source_);
            if (refine->keepAlpha) {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(in);
                for (std::size_t i = 0; i < count_; ++i) px[i].a = static_cast<WORD>(bytes[4 * i + 3] * 257u);
            }
            tarnwick_refine::RefineKeyedFrame(px, w, h, tarnwick_refine::FilterBlockKey(block_.data()), *refine,
                                              MasksFor(*refine));
            PixelsToFrame(px, count_, out);
            return;
        }
        ColourWithPassAlpha(in, tarnhost::Pixels(*source_), count_, out);
    } else if (out != in) {
        std::memcpy(out, in, count_ * 4);
    }
}

void PassInstance::Composite(const std::uint32_t* fg, const std::uint32_t* bg, std::uint32_t* out) {
    FrameToPixels(bg, count_, tarnhost::Pixels(*source_));
    FrameToPixels(fg, count_, tarnhost::Pixels(*foreground_));
    const auto refine = RefinementOf(settings_, source_->Width(), source_->Height());
    if (refine && BlockReady()) {
        // As a refined `tarnwick composite`: FG keyed by the stage, its own alpha kept, then laid
        // over BG in straight alpha; the compositor's pass does not run.
        tarnwick_refine::RefinedComposite(tarnhost::Pixels(*source_), tarnhost::Pixels(*foreground_),
                                          source_->Width(), source_->Height(),
                                          tarnwick_refine::FilterBlockKey(block_.data()), *refine, MasksFor(*refine));
        PixelsToFrame(tarnhost::Pixels(*source_), count_, out);
    } else if (!refine && BlockReady() && RunPass()) {
        PixelsToFrame(tarnhost::Pixels(*source_), count_, out);
    } else if (out != bg) {
        std::memcpy(out, bg, count_ * 4);
    }
}

}  // namespace tarnwick_frei0r
