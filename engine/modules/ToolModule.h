// The tool's optional modules (video over FFmpeg, colour over OpenColorIO): shared objects
// opened with dlopen only by the runs that need them, so no other run loads their libraries.
#pragma once

#include <string>

namespace tarnwick_engine {

struct ToolModule {
    const char* file;         // "tarnwick-video.so"
    const char* entry;        // the exported function that answers the module's table
    const char* what;         // "video module", in messages
    const char* needs;        // what loading it needs, said when it cannot be loaded
    const char* whoBuilt;     // "this tarnwick": the program the module must match
    const char* missing;      // the whole sentence's start when no place holds it
    const char* install;      // what to install, after the places looked in
};

struct OpenedModule {
    void* entry = nullptr;  // the module's entry function, for the caller to call as its own type
    std::string path;
};

// The module from the first place that holds the file: beside the executable (the build
// folder), the install folder relative to the executable (so a moved install finds its own),
// then the configured absolute one. No entry, with *problem saying what failed and what to do,
// when none holds it or it cannot be loaded.
OpenedModule OpenToolModule(const ToolModule& module, std::string* problem);

// What to say when the entry answers no table of this program's version.
std::string NotThisModule(const ToolModule& module, const std::string& path);

}  // namespace tarnwick_engine
