// Ctrl-C: the first one asks the run to stop between rows (the plug-in hears it through its
// abort query or abort callback); a second one ends the process at once.
#pragma once

namespace tarnwick_cli {

void InstallInterruptHandler();
bool Interrupted();
// For tests and for stopping a run from inside (also what SIGINT and SIGTERM do).
void RequestInterrupt();

}  // namespace tarnwick_cli
