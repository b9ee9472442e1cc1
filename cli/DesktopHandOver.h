// The commands that open windows (configure, about, edit, view) are run by tarnwick-desktop,
// the Qt program installed beside tarnwick: tarnwick hands the whole command line over to it,
// so the tool's other commands never load Qt.
#pragma once

#include <string>
#include <vector>

namespace tarnwick_cli {

inline const std::vector<std::string> kDesktopCommands{"configure", "about", "edit", "view"};

bool IsDesktopCommand(const std::string& command);

// Replaces this process with tarnwick-desktop running the same arguments. Answers only when
// that cannot be done, with the exit code after saying why on stderr.
int HandOverToDesktop(int argc, char** argv);

}  // namespace tarnwick_cli
