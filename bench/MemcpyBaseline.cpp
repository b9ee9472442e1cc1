// The baseline against itself: a second memcpy of the same image, timed the way every pass is.
// Its x_memcpy shows how far two identical copies drift apart on this machine in this run,
// which is the noise floor for every other x_memcpy.
#include <benchmark/benchmark.h>

#include <cstring>

#include "BenchImages.h"
#include "PassTiming.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_bench {
namespace {

void Memcpy(benchmark::State& state, ImageSize size) {
    const Bitmap& image = MixedImage(size, Role::Source);
    std::byte* other = WarmBuffer(size.Bytes(), 1);
    TimeBesideMemcpy(state, size, image,
                     [&] { std::memcpy(other, tarnhost::Pixels(image), size.Bytes()); });
}

const bool registered = [] {
    RegisterForEverySize("Memcpy", Memcpy);
    return true;
}();

}  // namespace
}  // namespace tarnwick_bench
