// Whether Qt will find a display to open windows on, asked before QApplication is made: without
// one Qt ends the process with an abort and a message about platform plug-ins.
#pragma once

#include <optional>
#include <string>

namespace tarnwick_desktop {

// Empty when a display is there (or QT_QPA_PLATFORM names a platform that needs none, such as
// offscreen); else what is missing and what to do, in a sentence.
std::optional<std::string> MissingDisplay();

}  // namespace tarnwick_desktop
