// What a host sees of the plug-in, written as text lines, so that a run of the Windows module
// under wine can be compared line by line with a run of the Linux module: every export's
// answers, each class's identity, the filter's configuration block, and the pixels of one
// bitmap keyed by the filter, composited by it, and keyed by the effect with several settings.
// The same source is built into the Linux reference writer and the Windows host test program.
#pragma once

#include <string>
#include <vector>

#include "win32.h"

namespace tarnhost {
class Plugin;
}

namespace crossrun {

// One line per result, "<what>: <value>"; `hostWindow` receives the filter's progress messages.
std::vector<std::string> Describe(const tarnhost::Plugin& plugin, HWND hostWindow);

// The label of a line (up to ": ").
std::string LabelOf(const std::string& line);

}  // namespace crossrun
