// One frei0r instance: a filter instance of its own from the loaded module, the bitmaps of the
// frame size the host constructed it with, and the settings block made from its parameters.
// Instances share nothing but the module, so a host may run several at once on its threads;
// one instance is used by one thread at a time, as frei0r requires.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plugin_host/FilterBlock.h"
#include "KeyParameters.h"
#include "plugin_host/PluginHost.h"
#include "refine/RefineStage.h"
#include "tarnhost/Loader.h"

namespace tarnwick_frei0r {

enum class Use { Key, Composite };

class PassInstance {
public:
    // Null when the module could not be loaded or the frame not held (said on standard error).
    // `moduleFolder`: the folder of the frei0r module making it, where the plug-in is looked for.
    static std::unique_ptr<PassInstance> Create(Use use, const std::string& moduleFolder, unsigned width,
                                                unsigned height);
    ~PassInstance();
    PassInstance(const PassInstance&) = delete;
    PassInstance& operator=(const PassInstance&) = delete;

    KeySettings& Settings() { return settings_; }
    // The bytes of one of the host's frames.
    std::size_t Bytes() const { return count_ * sizeof(std::uint32_t); }

    // key: `out` is `in` with the pass's alpha. A pass that cannot run leaves `in` unchanged.
    void Key(const std::uint32_t* in, std::uint32_t* out);
    // composite: `fg` laid over `bg` wherever it is not the key. A pass that cannot run leaves
    // `bg` unchanged.
    void Composite(const std::uint32_t* fg, const std::uint32_t* bg, std::uint32_t* out);

private:
    PassInstance(Use use, std::shared_ptr<const tarnhost::Plugin> plugin, unsigned width, unsigned height);
    // The block for the settings in use, made again only when they changed: hosts such as MLT
    // set every parameter on every frame. Refinement settings that cannot be used are said here.
    bool BlockReady();
    bool RunPass();
    void Fail(const std::string& what);
    // The garbage and holdout rectangles' weights at the frame's size, made again when they change.
    const tarnwick_refine::FrameMasks& MasksFor(const tarnwick_refine::RefineSettings& refine);

    Use use_;
    std::shared_ptr<const tarnhost::Plugin> plugin_;
    std::size_t count_;
    std::unique_ptr<Bitmap> source_;
    std::unique_ptr<Bitmap> foreground_;
    tarnwick_engine::FilterPtr filter_;
    tarnwick_engine::FilterHostWindow window_;
    KeySettings settings_;
    std::optional<KeySettings> blockFor_;
    tarnwick_engine::FilterBlock block_{};
    std::optional<KeySettings> refusedFor_;
    bool failureSaid_ = false;
    std::optional<tarnwick_refine::RefineSettings> masksFor_;
    tarnwick_refine::FrameMasks masks_;
};

}  // namespace tarnwick_frei0r
