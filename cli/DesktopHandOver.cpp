/*
 * Replaces the running process with the desktop program, passing on its arguments after a
 * null-terminated copy is built; control comes back only if execv fails.
 */
#include "DesktopHandOver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "tarnhost/TarnwickClasses.h"

namespace tarnwick_cli {

bool IsDesktopCommand(const std::string& command) {
    return std::find(kDesktopCommands.begin(), kDesktopCommands.end(), command) != kDesktopCommands.end();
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
