// The refinement settings as a small JSON file, the one --save-refine writes and --refine-file
// reads (and the viewer saves beside its block or scene):
//   {"version": 1, "softness": 24, "screen_light": [0.5, 1.5], "distance": "box", "despill": true,
//    "despill_strength": 1, "despill_limit": "average", "despeckle": 50, "shrink": 0, "grow": 0,
//    "feather": 0, "garbage": [10, 10, 600, 340], "holdout": "hold.png", "keep_alpha": false}
// Every key but "version" may be left out (it then keeps the value it had); a key the reader
// does not know is an error naming it, so a misspelt setting is never silently ignored.
#pragma once

#include <string>
#include <string_view>

#include "refine/RefineSettings.h"

namespace tarnwick_refine {

inline constexpr int kRefineFileVersion = 1;

std::string RefineSettingsJson(const RefineSettings& s);

// The refinement file saved beside a settings block or scene: the same name with the extension
// ".refine.json" in place of its own ("shot.tflt" -> "shot.refine.json").
std::string RefineFileBeside(const std::string& settingsPath);

// Reads a file's text over *settings. False with *error saying what is wrong (the caller adds
// the file's name); never throws, whatever the text.
bool ParseRefineSettings(std::string_view text, RefineSettings* settings, std::string* error);

}  // namespace tarnwick_refine
