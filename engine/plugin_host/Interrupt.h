// Stopping a run from outside. The first SIGINT (Ctrl-C), SIGTERM (a scheduler cancelling the
// task or reaching its time limit) or SIGHUP (the terminal or ssh session gone) asks the run to
// stop between rows: the plug-in hears it through its abort query or abort callback, finished
// frames stay. A second one ends the process at once. Either way no output is left partial:
// frames in flight are written to files without a name (see SafeOutput.h), and the few named
// temporary files in existence are registered here and removed before the process exits.
#pragma once

namespace tarnwick_engine {

void InstallInterruptHandler();
bool Interrupted();
// The signal that interrupted the run (SIGINT for RequestInterrupt); 0 when not interrupted.
int InterruptSignal();
// For tests and for stopping a run from inside: what the first SIGINT does.
void RequestInterrupt();

// The progress bar is on the terminal's current line: a message from the signal handler
// clears it first.
void SetStatusLineShown(bool shown);

// Named temporary files the handler removes when the process is ended at once. Register
// answers a token for Unregister (-1 when the path is too long to keep, which only means the
// next run over that folder removes it instead). Both are safe from any thread.
int RegisterTemporaryName(const char* path);
void UnregisterTemporaryName(int token);

}  // namespace tarnwick_engine
