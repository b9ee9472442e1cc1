// tarnwick's windowed commands, as tarnwick-desktop runs them. Each answers the process's exit
// code (the tool's codes, tarnwick_engine::ExitCode, plus kExitCancelled).
#pragma once

#include <optional>
#include <string>

namespace tarnwick_desktop {

// The person closed the dialog without OK: nothing was written.
inline constexpr int kExitCancelled = 3;

struct ConfigureOptions {
    std::optional<std::string> config;  // read when it exists; OK writes it
    std::optional<std::string> plugin;
};

struct AboutOptions {
    std::optional<std::string> plugin;
};

struct EditOptions {
    std::string scene;
    std::optional<std::string> frame;
    std::optional<std::string> plugin;
};

struct ViewOptions {
    std::string input;
    std::optional<std::string> config;
    std::optional<std::string> scene;
    std::optional<std::string> frames;
    std::optional<std::string> plugin;
    // Written once the first keyed frame is painted, then the viewer closes (for smoke runs
    // and documentation).
    std::optional<std::string> screenshot;
    std::optional<std::string> rate;         // playback's frames a second
    std::optional<std::string> cacheMemory;  // MiB of decoded frames kept
    std::optional<std::string> refineFile;   // the matte refinement to start with
};

int RunConfigure(const ConfigureOptions& options);
int RunAbout(const AboutOptions& options);
int RunEdit(const EditOptions& options);
int RunView(const ViewOptions& options);

}  // namespace tarnwick_desktop
