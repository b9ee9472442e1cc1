// The three passes on arrays, run by the engine's pipeline as every run of tarnwick's is
// (pipeline/Pipeline.h): the arrays are the run's source and sink, one frame long, and the
// frame's work is the engine's own (the plug-in's pass, then the refinement's stages). Settings
// are built by the same code as the command line's (the filter's Control dialog pressed OK on
// the block, the effect's scene with its parameters written in). No Python here: these run with
// the interpreter's lock released.
#pragma once

#include <string>

#include "ArrayPixels.h"
#include "plugin_host/FilterBlock.h"
#include "refine/RefineStage.h"
#include "tarnhost/Loader.h"
#include "tarnhost/SceneDocument.h"

namespace tarnwick_python {

// A pass's refinement: settings any() of which is on, and the garbage and holdout weights the
// front end made (of the image's size, or empty).
struct ArrayRefinement {
    const tarnwick_refine::RefineSettings* settings = nullptr;
    const tarnwick_refine::FrameMasks* masks = nullptr;
};

// Each answers an empty string, or what failed.
//
// key: `out` (4 channels, the input's sample type) gets the input with the pass's alpha; when
// `out` holds the plug-in's own pixels (16-bit RGBA rows without gaps) the pass runs on it in
// place, and `in` may be the same memory. With a refinement its stage runs after the pass; with
// despill the colours written are the despilled ones.
std::string RunKey(const tarnhost::Plugin& plugin, const tarnwick_engine::FilterBlock& block, const ArrayView& in,
                   const ArrayView& out, const ArrayRefinement& refine = {});

// composite: FG laid over BG wherever FG is not the key; `out` (4 channels, any sample type)
// gets the 16-bit result. `bg` and `out` may be the same memory. With a refinement, as a refined
// `tarnwick composite`: FG keyed by the stage (its own alpha kept) laid over BG in straight alpha.
std::string RunComposite(const tarnhost::Plugin& plugin, const tarnwick_engine::FilterBlock& block,
                         const ArrayView& fg, const ArrayView& bg, const ArrayView& out,
                         const ArrayRefinement& refine = {});

// effect at `frame`: as key, with the scene's effect.
std::string RunEffect(const tarnhost::Plugin& plugin, const tarnhost::SceneDocument& scene, long long frame,
                      const ArrayView& in, const ArrayView& out);

}  // namespace tarnwick_python
