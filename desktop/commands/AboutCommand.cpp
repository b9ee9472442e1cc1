// tarnwick about: the filter's About dialog, and what closing it told the host.
#include <cstdio>

#include "commands/DesktopCommands.h"
#include "commands/DesktopHost.h"
#include "dialogs/QtDialogDriver.h"
#include "pipeline/ExitCode.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Dialogs.h"
#include "tarnhost/Reports.h"

namespace tarnwick_desktop {

using namespace tarnwick_engine;

// The host is declared before the filter and so destroyed after it, which keeps the module loaded
// for as long as the filter exists.
int RunAbout(const AboutOptions& o) {
    std::string error;
    auto host = DesktopHost::Open(o.plugin, &error);
    if (!host) {
        std::fprintf(stderr, "tarnwick about: %s\n", error.c_str());
        return kExitFailed;
    }
    FilterPtr filter = NewFilter(host->Plugin());
    if (!filter) {
        std::fprintf(stderr, "tarnwick about: %s\n",
                     ModuleProblem(host->Plugin(), "the module did not create its filter").c_str());
        return kExitFailed;
    }
    // Clears the mark first, so what is printed at the end reflects this dialog alone.
    tarnhost::ResetSaveRequired();
    QtDialogDriver driver;
    int answer;
    {
        // The driver is in use only within this block, and is declared outside it so that it
        // outlives its registration.
        tarnhost::ScopedDialogDriver use(driver);
        answer = filter->OpenAboutDialog(host->Window());
    }
    // -1 means no dialog appeared, which is a failure; 1 is OK, and other answers are printed as
    // Cancel, which still exits with success.
    if (answer == -1) {
        std::fprintf(stderr, "tarnwick about: %s\n",
                     ModuleProblem(host->Plugin(), "the About dialog could not be opened: " +
                                                       tarnhost::LastDialogError()).c_str());
        return kExitFailed;
    }
    std::printf("About dialog closed with %s (answer %d); the host's scene %s\n", answer == 1 ? "OK" : "Cancel",
                answer, tarnhost::SaveRequired() ? "is marked modified: save required" : "is not marked modified");
    return kExitOk;
}

}  // namespace tarnwick_desktop
