// The names the viewer's save dialogs suggest, made from the input's: "plate.0007.exr" saves
// its keyed frame as "plate_keyed.0007.exr", the sequence "plate.####.exr" as
// "plate_keyed.####.exr", and the settings as "plate.tflt" (or ".tscene"). Inputs in a format
// without alpha (JPEG, BMP) suggest PNG, so the matte is kept.
#pragma once

#include <string>

namespace tarnwick_desktop {

// `input` is a file or a frame pattern (only its file name counts).
std::string SuggestKeyedName(const std::string& input);
std::string SuggestSettingsName(const std::string& input, bool scene);

}  // namespace tarnwick_desktop
