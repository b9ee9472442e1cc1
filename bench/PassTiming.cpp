/*
 * Times a pass and a memcpy of the same image back to back in each iteration, then reports medians
 * and their ratio as counters. RegisterForEverySize sets up the manually timed benchmarks, whose
 * bodies are expected to call TimeBesideMemcpy, since that is where each iteration's time is set.
 */
#include "PassTiming.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tarnhost/Bitmaps.h"

namespace tarnwick_bench {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count averages the middle
// two: {1, 2, 4, 9} gives 3. The input must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

void TimeBesideMemcpy(benchmark::State& state, ImageSize size, const Bitmap& image,
                      const std::function<void()>& pass) {
    const std::size_t bytes = size.Bytes();
    const BMM_Color_64* pixels = tarnhost::Pixels(image);
    std::byte* copy = WarmBuffer(bytes);
    // One untimed round, so caches and branch history start where the timed ones leave them.
    std::memcpy(copy, pixels, bytes);
    pass();

    std::vector<double> passTimes, copyTimes;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memcpy(copy, pixels, bytes);
        // Nothing reads the copy, so this barrier keeps the compiler from dropping or moving its
        // writes.
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        pass();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        copyTimes.push_back(Seconds(t0, t1));
        passTimes.push_back(Seconds(t1, t2));
        state.SetIterationTime(passTimes.back());
    }
    // Median needs at least one sample.
    if (passTimes.empty()) return;
    const double passed = Median(passTimes);
    const double copied = Median(copyTimes);
    // At 4096x2160 this is 8.847, so a 10 ms median reports about 885 Mpix/s.
    const double mpix = static_cast<double>(size.Pixels()) / 1e6;
    state.counters["Mpix/s"] = mpix / passed;
    state.counters["memcpy_Mpix/s"] = mpix / copied;
    state.counters["x_memcpy"] = passed / copied;
    state.SetLabel(size.Name());
}

void RegisterForEverySize(const char* name,
                          const std::function<void(benchmark::State&, ImageSize)>& run) {
    for (const ImageSize& size : BenchSizes()) {
        // The lambda captures by value because it runs after this loop and its arguments are gone.
        benchmark::RegisterBenchmark((std::string(name) + "/" + size.Name()).c_str(),
                                     [run, size](benchmark::State& state) { run(state, size); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
}

}  // namespace tarnwick_bench
