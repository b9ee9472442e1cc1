// The exit codes of every run, whichever front end starts it. A farm's scheduler reads these
// per task.
#pragma once

namespace tarnwick_engine {

enum ExitCode {
    kExitOk = 0,            // every frame asked for is written (or was, with --skip-existing)
    kExitFailed = 1,        // a frame failed, a file could not be read or written, or the plug-in refused
    kExitUsage = 2,         // an option or argument is wrong; nothing was touched
    kExitInterrupted = 130  // 128 + the signal that stopped the run: 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP;
                            // finished frames stay, nothing partial is left
};

}  // namespace tarnwick_engine
