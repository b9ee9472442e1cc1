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

// A clip's frames as images beside it, `field` naming the frame: ("shot.mov", "0007") gives
// "shot.0007.png", ("shot.mov", "####") the pattern "shot.####.png".
std::string ClipFramesName(const std::string& clip, const std::string& field);
// A frame number as four digits at least: 7 gives "0007".
std::string FrameDigits(long long frame);

}  // namespace tarnwick_desktop
