// Timing a pass beside its baseline. Each iteration first copies the image once with memcpy
// into a warm buffer, then runs the pass, so both see the same machine at the same moment; the
// benchmark's own time is the pass's. Reported counters:
//   Mpix/s         the pass, from its median iteration
//   memcpy_Mpix/s  the baseline, from its median iteration
//   x_memcpy       median pass time / median memcpy time (the figure the targets are set in)
#pragma once

#include <benchmark/benchmark.h>

#include <functional>

#include "BenchImages.h"

namespace tarnwick_bench {

void TimeBesideMemcpy(benchmark::State& state, ImageSize size, const Bitmap& image,
                      const std::function<void()>& pass);

// Registers `run` as "<name>/<W>x<H>" for every bench size, timed manually.
void RegisterForEverySize(const char* name,
                          const std::function<void(benchmark::State&, ImageSize)>& run);

}  // namespace tarnwick_bench
