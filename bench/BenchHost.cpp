/*
 * Builds the objects the benchmarks drive: one plug-in kept in a function-local static, filters
 * and effects made from its first and second class, and the quiet window and callback handed to
 * their passes. NewKeyFilter serialises a FilterKey into a byte block, while NewKeyEffect writes
 * the same key into a parameter block, so both can key alike. A failed setup step prints its
 * reason and exits, so callers get no null objects.
 */
#include "BenchHost.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Color.h"
#include "ParamBlock.h"
#include "tarnhost/Windows.h"

namespace tarnwick_bench {
namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "tarnwick_bench: %s\n", what.c_str());
    std::exit(1);
}

LRESULT CALLBACK QuietHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == FLT_PROGRESS || message == FLT_CHECKABORT) return 0;
    return tarnhost::DefWindowProc(window, message, wParam, lParam);
}

// The filter's block as the host stores it: version 100, key, then thresholds, little-endian.
std::array<std::uint8_t, 24> ConfigBlock(const FilterKey& k) {
    // Zero-initialising matters: bytes 10 and 11, between the 16-bit keys and the 32-bit
    // thresholds, are not written below. A threshold of 8 << 8 (0x0800) is stored at its offset as
    // 00 08 00 00.
    std::array<std::uint8_t, 24> b{};
    auto put = [&](int at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, 100, 4);
    put(4, k.keyR, 2);
    put(6, k.keyG, 2);
    put(8, k.keyB, 2);
    put(12, static_cast<std::uint32_t>(k.thrR), 4);
    put(16, static_cast<std::uint32_t>(k.thrG), 4);
    put(20, static_cast<std::uint32_t>(k.thrB), 4);
    return b;
}

}  // namespace

tarnhost::Plugin& LoadedPlugin() {
    static std::unique_ptr<tarnhost::Plugin> plugin = [] {
        std::string error;
        auto p = tarnhost::Plugin::Load(TARNWICK_PLUGIN_PATH, &error);
        if (p == nullptr) Fail(error);
        // NewKeyFilter and NewKeyEffect index classes 0 and 1 without a check of their own, so
        // this one covers both.
        if (p->Classes().size() < 2) Fail(std::string(TARNWICK_PLUGIN_PATH) + ": expected two classes");
        return p;
    }();
    return *plugin;
}

FilterPtr NewKeyFilter(const FilterKey& key) {
    // The cast is unchecked, so it relies on class 0 being the filter; a changed class order in
    // the module must be followed here and in NewKeyEffect.
    FilterPtr filter(static_cast<ImageFilter*>(LoadedPlugin().Classes()[0]->Create(FALSE)));
    if (filter == nullptr) Fail("the filter descriptor made no filter");
    const auto block = ConfigBlock(key);
    if (filter->ReadConfig(block.data()) != TRUE) Fail("the filter refused its configuration block");
    return filter;
}

// Each key channel goes through a float: 0xE000 gives (224 + 0.5) / 255, which times 255 truncates
// back to 224, with half a step of margin against rounding. Thresholds are passed as whole steps,
// so 8 << 8 becomes 8.
EffectPtr NewKeyEffect(const FilterKey& key, int ignoreBg, int alphaTolerance, int invert) {
    EffectPtr effect(static_cast<Effect*>(LoadedPlugin().Classes()[1]->Create(FALSE)));
    if (effect == nullptr) Fail("the effect descriptor made no effect");
    // A missing reference and one of another type both come out null, so one test covers both.
    auto* block = dynamic_cast<IParamBlock*>(effect->GetReference(0));
    if (block == nullptr) Fail("the effect holds no parameter block");
    // The pass keys on trunc(channel x 255) << 8: the middle of each step lands on it exactly.
    auto channel = [](std::uint16_t v) { return ((v >> 8) + 0.5f) / 255.0f; };
    // Indices of the saved layout: colour, red, blue, green, ignore background, alpha, invert.
    const bool set = block->SetValue(0, 0, Color(channel(key.keyR), channel(key.keyG), channel(key.keyB))) &&
                     block->SetValue(1, 0, key.thrR >> 8) && block->SetValue(2, 0, key.thrB >> 8) &&
                     block->SetValue(3, 0, key.thrG >> 8) && block->SetValue(4, 0, ignoreBg) &&
                     block->SetValue(5, 0, alphaTolerance) && block->SetValue(6, 0, invert);
    if (!set) Fail("the effect's parameter block refused a value");
    return effect;
}

CheckAbortCallback& QuietAbortCallback() {
    struct Quiet final : CheckAbortCallback {
        BOOL Check() override { return FALSE; }
        // The answers are opposite on purpose: FALSE from Check means no abort, TRUE here means
        // carry on.
        BOOL Progress(int, int) override { return TRUE; }
        void SetTitle(const char*) override {}
    };
    static Quiet quiet;
    return quiet;
}

HWND BenchHostWindow() {
    static HWND window = [] {
        HWND w = tarnhost::CreateHostWindow(&QuietHostProc, "bench host");
        if (w == nullptr) Fail("could not create the host window");
        return w;
    }();
    return window;
}

}  // namespace tarnwick_bench
