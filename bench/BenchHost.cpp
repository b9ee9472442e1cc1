#include "BenchHost.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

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
        if (p->Classes().size() < 2) Fail(std::string(TARNWICK_PLUGIN_PATH) + ": expected two classes");
        return p;
    }();
    return *plugin;
}

FilterPtr NewKeyFilter(const FilterKey& key) {
    FilterPtr filter(static_cast<ImageFilter*>(LoadedPlugin().Classes()[0]->Create(FALSE)));
    if (filter == nullptr) Fail("the filter descriptor made no filter");
    const auto block = ConfigBlock(key);
    if (filter->ReadConfig(block.data()) != TRUE) Fail("the filter refused its configuration block");
    return filter;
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
