// The effect's ApplyEffect through the loaded module, on the same mixed images and key as the
// filter, with ignore-background on so that every part of the per-pixel rule is at work.
#include <benchmark/benchmark.h>

#include "BenchHost.h"
#include "BenchImages.h"
#include "PassTiming.h"

namespace tarnwick_bench {
namespace {

void EffectPass(benchmark::State& state, ImageSize size) {
    EffectPtr effect = NewKeyEffect(BenchKey(), /*ignoreBg=*/1, /*alphaTolerance=*/255, /*invert=*/0);
    Bitmap& frame = MixedImage(size, Role::Source);
    // After the first run every alpha is 0 (kept from then on) or 0xFFFF (keyed again): every
    // later run does the same work.
    TimeBesideMemcpy(state, size, frame,
                     [&] { effect->ApplyEffect(0, &frame, nullptr, &QuietAbortCallback()); });
    state.counters["matched"] = ClearShare(frame);  // matched or kept at 0: about half
}

const bool registered = [] {
    RegisterForEverySize("EffectPass", EffectPass);
    return true;
}();

}  // namespace
}  // namespace tarnwick_bench
