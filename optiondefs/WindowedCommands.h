// The commands that open windows (configure, about, edit, view), as data: each command's name,
// description, options and footer. tarnwick-desktop parses its command line from this table,
// tarnwick hands these commands over to it by name, and the man pages and shell completions
// are written from it.
#pragma once

#include <string_view>
#include <vector>

namespace tarnwick_optiondefs {

struct OptionDef {
    const char* name;       // "--config"; a positional's own name ("IN")
    const char* valueName;  // "FILE"; nullptr for a flag
    const char* help;
    bool required = false;
    const char* excludes = nullptr;  // the name of an option that may not be given with this one
};

struct CommandDef {
    const char* name;
    const char* description;
    std::vector<OptionDef> options;  // in the order --help lists them
    const char* footer;
};

// The program's own description and footer (exit codes), as its --help prints them.
inline constexpr const char* kWindowedDescription =
    "tarnwick's windowed commands: the plug-in's dialogs, its render-effect pages and a live keying viewer";
inline constexpr const char* kWindowedFooter =
    "Exit codes: 0 done, 1 a file or the plug-in failed, 2 wrong options, 3 cancelled (nothing written).";

// configure, about, edit and view.
const std::vector<CommandDef>& WindowedCommands();

// The command of that name, or nullptr.
const CommandDef* FindWindowedCommand(std::string_view name);

}  // namespace tarnwick_optiondefs
