// The filter's RunPass through the loaded module, in filter use (key the source's alpha) and
// in compositor use (lay a foreground over the source), on mixed images.
#include <benchmark/benchmark.h>

#include "BenchHost.h"
#include "BenchImages.h"
#include "PassTiming.h"

namespace tarnwick_bench {
namespace {

void FilterUse(benchmark::State& state, ImageSize size) {
    FilterPtr filter = NewKeyFilter(BenchKey());
    Bitmap& source = MixedImage(size, Role::Source);
    // Keying only rewrites alpha, which the match never reads: every run does the same work.
    filter->SetSource(&source);
    filter->SetForeground(nullptr);
    TimeBesideMemcpy(state, size, source, [&] { filter->RunPass(BenchHostWindow()); });
    state.counters["matched"] = ClearShare(source);  // about half, or the image is not mixed
}

void CompositorUse(benchmark::State& state, ImageSize size) {
    FilterPtr filter = NewKeyFilter(BenchKey());
    Bitmap& source = MixedImage(size, Role::Backdrop);
    Bitmap& foreground = MixedImage(size, Role::Foreground);
    // After the first run the source holds the composite; the foreground, and so the work of
    // every later run, stays the same.
    filter->SetSource(&source);
    filter->SetForeground(&foreground);
    TimeBesideMemcpy(state, size, source, [&] { filter->RunPass(BenchHostWindow()); });
}

const bool registered = [] {
    RegisterForEverySize("FilterUse", FilterUse);
    RegisterForEverySize("CompositorUse", CompositorUse);
    return true;
}();

}  // namespace
}  // namespace tarnwick_bench
