// --refine-file FILE, read as every front end reads it (tarnwick key, composite and effect,
// tarnwick view), with the same checks and the same messages.
#pragma once

#include <string>

#include "refine/RefineSettings.h"

namespace tarnwick_engine {

// Reads the refinement file `path` over *settings. `keyRule` false (the effect, which keys by its
// own rule): a file setting softness, the light range, the distance or keeping the alpha is
// refused, naming those keys. Returns an exit code:
// kExitOk; kExitFailed when the file cannot be read or is no refinement file; kExitUsage when its
// settings are the filter's key's. *error says which (naming "--refine-file PATH").
int ReadRefineFileOption(const std::string& path, bool keyRule, tarnwick_refine::RefineSettings* settings,
                         std::string* error);

}  // namespace tarnwick_engine
