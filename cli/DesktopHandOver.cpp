#include "DesktopHandOver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "WindowedCommands.h"
#include "tarnhost/TarnwickClasses.h"

namespace tarnwick_cli {

std::vector<std::string> DesktopCommandNames() {
    std::vector<std::string> names;
    for (const auto& c : tarnwick_optiondefs::WindowedCommands()) names.emplace_back(c.name);
    return names;
}

bool IsDesktopCommand(const std::string& command) { return tarnwick_optiondefs::FindWindowedCommand(command) != nullptr; }

std::string DesktopCommandsHelp() {
    std::string text;
    for (const auto& c : tarnwick_optiondefs::WindowedCommands()) {
        std::string name = c.name;
        name.resize(std::max<std::size_t>(name.size() + 2, 12), ' ');
        text += "  " + name + c.description + "\n";
    }
    return text;
}

int HandOverToDesktop(int argc, char** argv) {
    const std::string desktop = tarnhost::ModuleBesideExecutable("tarnwick-desktop");
    std::vector<char*> args;
    args.push_back(const_cast<char*>(desktop.c_str()));
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    // Buffered stdio text lives in the memory that execv discards, so anything already printed is
    // pushed out first or it would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    execv(desktop.c_str(), args.data());
    std::fprintf(stderr, "tarnwick %s: cannot start %s: %s (the windowed commands need tarnwick-desktop beside "
                 "tarnwick)\n", argv[1], desktop.c_str(), std::strerror(errno));
    return kExitFailed;
}

}  // namespace tarnwick_cli
