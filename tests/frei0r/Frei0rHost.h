// A minimal frei0r host for tests: opens a module file with dlopen, as ffmpeg, MLT and
// GStreamer do, and calls its entry points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

namespace tarnwick_test {

class Frei0rModule {
public:
    // Fails the calling test (and leaves the module unusable) when the file cannot be opened
    // or lacks an entry point.
    explicit Frei0rModule(const std::string& path);
    ~Frei0rModule();
    Frei0rModule(const Frei0rModule&) = delete;
    Frei0rModule& operator=(const Frei0rModule&) = delete;

    bool Opened() const { return handle_ != nullptr; }

    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*getPluginInfo)(f0r_plugin_info_t*) = nullptr;
    void (*getParamInfo)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*getParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const std::uint32_t*, std::uint32_t*) = nullptr;
    void (*update2)(f0r_instance_t, double, const std::uint32_t*, const std::uint32_t*, const std::uint32_t*,
                    std::uint32_t*) = nullptr;

private:
    void* handle_ = nullptr;
};

// RGBA8888 frames as frei0r passes them: four bytes per pixel, red first in memory.
using Frame = std::vector<std::uint32_t>;
std::uint32_t Rgba(int r, int g, int b, int a);
int Channel(std::uint32_t pixel, int c);  // 0 red .. 3 alpha

}  // namespace tarnwick_test
