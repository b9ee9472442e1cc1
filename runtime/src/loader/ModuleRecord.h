// The runtime's record of one load of a plug-in module; an HINSTANCE points at one.
#pragma once

#include <string>

#include "tarnhost/Loader.h"

struct HINSTANCE__ {
    void* library = nullptr;  // dlopen handle
    std::string path;         // absolute
    tarnhost::PluginExports exports;
};
