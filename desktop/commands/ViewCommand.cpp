#include <cstdio>

#include "Commands.h"
#include "commands/DesktopCommands.h"

namespace tarnwick_desktop {

int RunView(const ViewOptions&) {
    std::fprintf(stderr, "tarnwick view: not built yet\n");
    return tarnwick_cli::kExitFailed;
}

}  // namespace tarnwick_desktop
