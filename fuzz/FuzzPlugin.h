// The plug-in module, loaded once per fuzzing process the way the host loads it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tarnhost/Loader.h"

namespace tarnwick_fuzz {

inline tarnhost::Plugin& LoadedPlugin() {
    static std::unique_ptr<tarnhost::Plugin> plugin = [] {
        std::string error;
        auto p = tarnhost::Plugin::Load(TARNWICK_PLUGIN_PATH, &error);
        if (p == nullptr || p->Classes().size() != 2) {
            std::fprintf(stderr, "cannot load %s: %s\n", TARNWICK_PLUGIN_PATH, error.c_str());
            std::abort();
        }
        return p;
    }();
    return *plugin;
}

// A broken invariant: libFuzzer keeps the input that led here.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace tarnwick_fuzz
