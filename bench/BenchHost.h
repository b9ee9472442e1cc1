// The host side of the benchmarks: the plug-in loaded once through the runtime's loader, and a
// host window that takes the filter's progress and abort messages and never asks for a stop.
#pragma once

#include <cstdint>
#include <memory>

#include "ImageFilter.h"
#include "tarnhost/Loader.h"

namespace tarnwick_bench {

// Loaded on first use and kept for the whole run; aborts the run if it cannot be loaded.
tarnhost::Plugin& LoadedPlugin();

struct FilterKey {
    std::uint16_t keyR, keyG, keyB;
    std::int32_t thrR, thrG, thrB;
};

struct FilterDeleter {
    void operator()(ImageFilter* f) const { delete f; }
};
using FilterPtr = std::unique_ptr<ImageFilter, FilterDeleter>;

// A filter made by the module's filter descriptor, configured through its 24-byte block.
FilterPtr NewKeyFilter(const FilterKey& key);

// A top-level window whose procedure answers the filter's messages as a quiet host does.
HWND BenchHostWindow();

}  // namespace tarnwick_bench
