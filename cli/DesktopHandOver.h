// The commands that open windows (configure, about, edit, view) are run by tarnwick-desktop,
// the Qt program installed beside tarnwick: tarnwick hands the whole command line over to it,
// so the tool's other commands never load Qt.
#pragma once

#include <string>
#include <vector>

namespace tarnwick_cli {

// configure, about, edit and view: the commands of optiondefs/WindowedCommands.h.
std::vector<std::string> DesktopCommandNames();

bool IsDesktopCommand(const std::string& command);

// What tarnwick --help says of them: a line each, name and description.
std::string DesktopCommandsHelp();

// Replaces this process with tarnwick-desktop running the same arguments. Answers only when
// that cannot be done, with the exit code after saying why on stderr.
int HandOverToDesktop(int argc, char** argv);

}  // namespace tarnwick_cli
