// The three passes on arrays, through the loaded plug-in as tarnwick runs them: the filter in
// filter use (key) and in compositor use (composite), and the render effect at a frame's time.
// Settings are built by the same code as the command line's (the filter's Control dialog
// pressed OK on the block, the effect's scene with its parameters written in). No Python here:
// these run with the interpreter's lock released.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ArrayPixels.h"
#include "plugin_host/EffectSettings.h"
#include "plugin_host/FilterBlock.h"
#include "refine/RefineStage.h"
#include "tarnhost/Loader.h"

namespace tarnwick_python {

// Each answers an empty string, or what failed.
//
// key: `out` (4 channels, the input's sample type) gets the input with the pass's alpha; when
// `out` holds the plug-in's own pixels (16-bit RGBA rows without gaps) the pass runs on it in
// place, and `in` may be the same memory.
// With `refine` (settings any() of which is on) the matte refinement stage runs after the pass
// on the pass's pixels, with `masks` (of the image's size, or empty) as its garbage and holdout
// weights; with despill the colours written are the despilled ones.
std::string RunKey(const tarnhost::Plugin& plugin, const tarnwick_engine::FilterBlock& block, const ArrayView& in,
                const ArrayView& out, const tarnwick_refine::RefineSettings* refine = nullptr,
                const tarnwick_refine::FrameMasks& masks = {});

// composite: FG laid over BG wherever FG is not the key; `out` (4 channels, any sample type)
// gets the 16-bit result. `bg` and `out` may be the same memory. With `refine`, as a refined
// `tarnwick composite`: FG keyed by the stage (its own alpha kept) laid over BG in straight alpha.
std::string RunComposite(const tarnhost::Plugin& plugin, const tarnwick_engine::FilterBlock& block, const ArrayView& fg,
                      const ArrayView& bg, const ArrayView& out, const tarnwick_refine::RefineSettings* refine = nullptr,
                      const tarnwick_refine::FrameMasks& masks = {});

// effect at `frame`: as key, with the scene's effect.
std::string RunEffect(const tarnhost::Plugin& plugin, const tarnhost::SceneDocument& scene, long long frame,
                   const ArrayView& in, const ArrayView& out);

}  // namespace tarnwick_python
