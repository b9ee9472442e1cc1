// The matte refinement stage against the plug-in's pass, on one thread, on a 4K 16-bit frame
// of a green backing lit unevenly with a subject of soft-edged shapes and noise:
//   RefineChain: the whole --refine chain plus feather R = 10 beside the pass in filter use;
//     each iteration runs both, one after the other, and x_pass is the chain's median time over
//     the pass's (target <= 3).
//   RefineStages: each stage of that chain alone on the same frame, in its order (the key's
//     matte from colours, despeckle, feather, despill with the matte written back), so the
//     counters say where the chain's time goes; the difference key's first steps (the hard
//     box that says what is surely backing, the backing's sums and estimate from it, read again
//     from memory) are also timed alone.
//   Radius/<stage>: the stage at R = 200 beside R = 1, alternately; x_r1 is the ratio of the
//     medians (target <= 1.2).
//     cmake --build build && build/bin/tarnwick_refine_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "BenchHost.h"
#include "refine/Despeckle.h"
#include "refine/DifferenceMatte.h"
#include "refine/DiscMorphology.h"
#include "refine/Feather.h"
#include "refine/RefineStage.h"
#include "refine/SoftMatte.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_bench {
namespace {

constexpr int kW = 4096, kH = 2160;
const FilterKey kKey{0x33FF, 0xB8FF, 0x40FF, 0x1CFF, 0x1CFF, 0x1CFF};  // key 51,184,64, threshold 28

const std::vector<BMM_Color_64>& Frame() {
    static const std::vector<BMM_Color_64> frame = [] {
        std::vector<BMM_Color_64> px(std::size_t(kW) * kH);
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0, 600);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double light = 0.6 + 0.6 * x / kW;
                double c[3] = {0x3300 * light, 0xB800 * light, 0x4000 * light};
                const double dx = x - 2048.0, dy = y - 1300.0;
                const double d = std::sqrt(dx * dx + dy * dy) - 700.0;  // a subject with a soft rim
                const double a = std::clamp(0.5 - d / 6.0, 0.0, 1.0);
                const double skin[3] = {0xDC00, 0xA000, 0x8000};
                for (int k = 0; k < 3; ++k) c[k] = c[k] * (1 - a) + skin[k] * a + noise(rng);
                auto w = [](double v) { return WORD(std::clamp(std::lround(v), 0L, 65535L)); };
                px[std::size_t(y) * kW + x] = {w(c[0]), w(c[1]), w(c[2]), 0xFFFF};
            }
        return px;
    }();
    return frame;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void RefineChain(benchmark::State& state) {
    auto bitmap = tarnhost::CreateBitmap(kW, kH);
    BMM_Color_64* px = tarnhost::Pixels(*bitmap);
    FilterPtr filter = NewKeyFilter(kKey);
    filter->SetSource(bitmap.get());
    filter->SetForeground(nullptr);
    tarnwick_refine::RefineSettings s = tarnwick_refine::RefineDefaults();
    s.feather = 10;
    const KeyMatch key{kKey.keyR, kKey.keyG, kKey.keyB, kKey.thrR, kKey.thrG, kKey.thrB};
    std::vector<double> pass, chain;
    for (auto _ : state) {
        std::memcpy(px, Frame().data(), Frame().size() * sizeof(BMM_Color_64));
        pass.push_back(Seconds([&] { filter->RunPass(BenchHostWindow()); }));
        std::memcpy(px, Frame().data(), Frame().size() * sizeof(BMM_Color_64));
        chain.push_back(Seconds([&] { tarnwick_refine::RefineKeyedFrame(px, kW, kH, key, s, {}); }));
        state.SetIterationTime(chain.back());
    }
    state.counters["pass_ms"] = Median(pass) * 1e3;
    state.counters["chain_ms"] = Median(chain) * 1e3;
    state.counters["x_pass"] = Median(chain) / Median(pass);
}
BENCHMARK(RefineChain)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void RefineStages(benchmark::State& state) {
    tarnwick_refine::RefineSettings s = tarnwick_refine::RefineDefaults();
    s.feather = 10;
    const KeyMatch key{kKey.keyR, kKey.keyG, kKey.keyB, kKey.thrR, kKey.thrG, kKey.thrB};
    std::vector<BMM_Color_64> px(Frame().size());
    std::vector<std::uint16_t> matte(px.size());
    std::vector<double> keyT, sureT, plateT, speckT, featherT, spillT;
    for (auto _ : state) {
        px = Frame();
        // The difference key's first two steps on their own: what is surely backing, and the
        // backing's estimate from it (the key's time includes both).
        const tarnwick_refine::LightMatte sure(key, 0, s.lightLo, s.lightHi);
        sureT.push_back(Seconds([&] {
            for (int y = 0; y < kH; ++y) sure.Row(px.data() + std::size_t(y) * kW, kW, matte.data() + std::size_t(y) * kW);
        }));
        plateT.push_back(Seconds([&] {
            tarnwick_refine::BackingPlate::Sums sums(kW, kH);
            for (int y = 0; y < kH; ++y) sums.AddRow(y, px.data() + std::size_t(y) * kW, matte.data() + std::size_t(y) * kW);
            const tarnwick_refine::BackingPlate plate(sums, key);
        }));
        keyT.push_back(Seconds([&] { tarnwick_refine::KeyMatteInto(px.data(), kW, kH, key, s, matte.data()); }));
        speckT.push_back(Seconds([&] { tarnwick_refine::Despeckle(matte.data(), kW, kH, s.despeckle); }));
        featherT.push_back(Seconds([&] { tarnwick_refine::Feather(matte.data(), kW, kH, s.feather); }));
        spillT.push_back(Seconds([&] { tarnwick_refine::WriteRefinedMatte(px.data(), kW, kH, key, s, matte.data()); }));
        state.SetIterationTime(keyT.back() + speckT.back() + featherT.back() + spillT.back());
    }
    state.counters["key_ms"] = Median(keyT) * 1e3;
    state.counters["key_sure_ms"] = Median(sureT) * 1e3;
    state.counters["key_plate_ms"] = Median(plateT) * 1e3;
    state.counters["despeckle_ms"] = Median(speckT) * 1e3;
    state.counters["feather_ms"] = Median(featherT) * 1e3;
    state.counters["despill_ms"] = Median(spillT) * 1e3;
}
BENCHMARK(RefineStages)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

template <void (*Stage)(std::uint16_t*, int, int, int)>
void Radius(benchmark::State& state) {
    const KeyMatch key{kKey.keyR, kKey.keyG, kKey.keyB, kKey.thrR, kKey.thrG, kKey.thrB};
    tarnwick_refine::RefineSettings soft;
    soft.softness = 12;
    const std::vector<std::uint16_t> matte = tarnwick_refine::KeyMatte(Frame().data(), kW, kH, key, soft);
    std::vector<std::uint16_t> work(matte.size());
    std::vector<double> small, large;
    for (auto _ : state) {
        work = matte;
        small.push_back(Seconds([&] { Stage(work.data(), kW, kH, 1); }));
        work = matte;
        large.push_back(Seconds([&] { Stage(work.data(), kW, kH, 200); }));
        state.SetIterationTime(large.back());
    }
    state.counters["r1_ms"] = Median(small) * 1e3;
    state.counters["r200_ms"] = Median(large) * 1e3;
    state.counters["x_r1"] = Median(large) / Median(small);
}
BENCHMARK(Radius<tarnwick_refine::Grow>)->Name("Radius/grow")->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(Radius<tarnwick_refine::Shrink>)->Name("Radius/shrink")->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(Radius<tarnwick_refine::Feather>)->Name("Radius/feather")->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick_bench
