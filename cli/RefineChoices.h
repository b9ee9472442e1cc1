// The refinement options of key, composite and effect made into the stage's settings (the masks
// each frame uses and the effect's matte refined are the engine's, engine/refinement/).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "notation/Notation.h"
#include "refine/RefineStage.h"
#include "refinement/EffectMatteRefinement.h"
#include "refinement/RefineMaskFiles.h"

namespace tarnwick_cli {

struct RefineChoice {
    tarnwick_refine::RefineSettings settings;
    int exitCode = kExitOk;  // of a failure: kExitUsage for an option, kExitFailed for a file
    std::string error;
};

// The words --distance and --despill-limit take, as their parser checks them (the shells'
// completion offers these).
const std::vector<std::string>& DistanceNames();
const std::vector<std::string>& DespillLimitNames();

// --refine's defaults, then --refine-file FILE over them, then each option given. `keyRule`:
// softness and the light range may be given (the filter's rule; the effect keeps its own).
RefineChoice ChooseRefinement(const RefineOptions& options, bool keyRule);

// Writes --save-refine's file (exit code and *error on failure).
int SaveRefinement(const RefineOptions& options, const tarnwick_refine::RefineSettings& s, bool overwrite,
                   std::string* error);

}  // namespace tarnwick_cli
