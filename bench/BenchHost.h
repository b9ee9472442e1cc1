// The host side of the benchmarks: the plug-in loaded once through the runtime's loader, and a
// host window that takes the filter's progress and abort messages and never asks for a stop.
#pragma once

#include <cstdint>
#include <memory>

#include "ImageFilter.h"
#include "SpecialFX.h"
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

struct EffectDeleter {
    void operator()(Effect* e) const { e->DeleteThis(); }
};
using EffectPtr = std::unique_ptr<Effect, EffectDeleter>;

// An effect made by the module's effect descriptor, its parameter block set at time 0 to the
// same key and thresholds as `key` (whose key channels must have a zero low byte, and whose
// thresholds must be multiples of 256 up to 255 << 8), with ignore-background and invert.
EffectPtr NewKeyEffect(const FilterKey& key, int ignoreBg, int alphaTolerance, int invert);

// An abort callback that never asks for a stop and shows nothing.
CheckAbortCallback& QuietAbortCallback();

// A top-level window whose procedure answers the filter's messages as a quiet host does.
HWND BenchHostWindow();

}  // namespace tarnwick_bench
