// A script's call as the engine's typed job (job/Job.h), as every run of tarnwick's is one: its
// arrays held in memory as the job's inputs and output (ArrayFrames.h), its key settings parsed
// by the engine's notation parsers (the module does so, naming the keyword), the job checked by
// CheckJob and prepared as its one frame before any work starts, then run by RunJob through the
// pipeline (pipeline/Pipeline.h) with the engine's own work on the frame: the plug-in's pass and
// the refinement's stages. No Python here: the runs go with the interpreter's lock released.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ArrayPixels.h"
#include "job/Job.h"
#include "pipeline/RunPreparation.h"
#include "plugin_host/FilterBlock.h"
#include "refine/RefineStage.h"
#include "refinement/RefineMaskFiles.h"
#include "tarnhost/Loader.h"
#include "tarnhost/SceneDocument.h"

namespace tarnwick_python {

// A call's refinement: settings any() of which is on, with the garbage and holdout weights the
// front end made (of the image's size, or empty); empty without one.
struct ArrayRefinement {
    std::shared_ptr<const tarnwick_refine::RefineSettings> settings;
    tarnwick_refine::FrameMasks masks;
};

// The arrays of a call, checked for their shapes and sample types by the module: `image` (IN,
// or FG of a composite), `bg` (BG of a composite) and `out`.
struct ArrayFramesGiven {
    ArrayView image;
    std::optional<ArrayView> bg;
    ArrayView out;
};

// The job of key (no bg) or composite: the filter's settings as parsed (a stored block, the key,
// the thresholds), pick's pixel, and the refinement. `arrays` outlives the job.
tarnwick_engine::Job FilterJob(const ArrayFramesGiven& arrays, tarnwick_engine::FilterKeySettings key,
                               std::optional<tarnwick_engine::PixelPos> pick, const ArrayRefinement& refine);

// The job of effect at `frame`: the effect's values as parsed, pick's pixel, and the refinement
// of the matte its pass makes (despill, cleanup and the mattes only; the filter's key's settings
// are refused before).
tarnwick_engine::Job EffectJob(const ArrayFramesGiven& arrays, tarnwick_engine::EffectOptionValues values,
                               long long frame, std::optional<tarnwick_engine::PixelPos> pick,
                               const ArrayRefinement& refine);

// A prepared job's one frame (PrepareHeldJob), by the filter with `block` or by the effect of
// `scene`, each with the refinement its job was given. Empty, or what failed.
std::string RunFilterJob(const tarnhost::Plugin& plugin, const tarnwick_engine::FilterBlock& block,
                         const ArrayFramesGiven& arrays, const ArrayRefinement& refine,
                         tarnwick_engine::PreparedRun& run);
std::string RunEffectJob(const tarnhost::Plugin& plugin, const tarnhost::SceneDocument& scene,
                         const ArrayFramesGiven& arrays, const ArrayRefinement& refine,
                         tarnwick_engine::PreparedRun& run);

}  // namespace tarnwick_python
