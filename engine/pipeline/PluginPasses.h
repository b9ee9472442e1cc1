// The plug-in's passes on one frame's bitmaps, as every run makes them: each on its own
// instance, watched for its rows, progress and interrupts, with the pixel counts the run's
// summary gives.
#pragma once

#include <cstdint>

#include "Bitmap.h"
#include "pipeline/FrameOutcome.h"
#include "pipeline/FrameRun.h"
#include "plugin_host/FilterBlock.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/SceneDocument.h"

namespace tarnwick_engine {

// Foreground pixels that match the block's key, where the compositor lets the background show:
// on each channel |pixel - key| < threshold, in signed 32-bit arithmetic as the filter compares.
std::uint64_t CountKeyedForeground(const Bitmap& fg, const FilterBlock& block);

// The filter's pass: `source` is keyed in place (in compositor use `fg` is laid over it). The
// keyed count is the transparent pixels, or for a composite the foreground's keyed ones.
FrameOutcome RunFilterPass(const tarnhost::Plugin& plugin, const FilterBlock& block, Bitmap& source, const Bitmap* fg,
                           Worker& worker);

// The effect's pass at frame `frame`'s time, on its own effect made from `scene`. The keyed count
// is the pixels given alpha `matchAlpha`.
FrameOutcome RunEffectPass(const tarnhost::Plugin& plugin, const tarnhost::SceneDocument& scene, WORD matchAlpha,
                           long long frame, Bitmap& bm, Worker& worker);

}  // namespace tarnwick_engine
