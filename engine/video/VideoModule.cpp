#include "video/VideoModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace tarnwick_engine {
namespace fs = std::filesystem;
namespace {

constexpr const char* kModuleName = "tarnwick-video.so";

fs::path ExecutableFolder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return fs::path(buf).parent_path();
}

}  // namespace

const TwVideoApi* VideoModule(std::string* error) {
    static std::once_flag once;
    static const TwVideoApi* api = nullptr;
    static std::string problem;
    std::call_once(once, [] {
        // Beside the executable (the build folder), or where an install puts the modules: relative to
        // the executable first, so a moved install still finds its own.
        const fs::path here = ExecutableFolder();
        std::vector<fs::path> places{here / kModuleName};
#ifdef TARNWICK_MODULE_DIR_FROM_BIN
        places.push_back((here / TARNWICK_MODULE_DIR_FROM_BIN / kModuleName).lexically_normal());
#endif
#ifdef TARNWICK_INSTALLED_MODULE_DIR
        places.push_back(fs::path(TARNWICK_INSTALLED_MODULE_DIR) / kModuleName);
#endif
        std::string tried;
        for (const auto& p : places) {
            std::error_code ec;
            if (!fs::exists(p, ec)) {
                tried += (tried.empty() ? "" : ", ") + p.string();
                continue;
            }
            void* handle = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* why = dlerror();
                problem = p.string() + ": the video module cannot be loaded (" + (why ? why : "unknown reason") +
                          "); video needs FFmpeg's libraries (Debian: libavformat59, libavcodec59, libswscale6)";
                return;
            }
            auto get = reinterpret_cast<TwVideoGetApiFn>(dlsym(handle, TW_VIDEO_ENTRY));
            api = get ? get(TW_VIDEO_API_VERSION) : nullptr;
            if (!api)
                problem = p.string() + ": is not the video module this tarnwick was built with; reinstall tarnwick";
            return;
        }
        problem = "video files need tarnwick's video module, " + std::string(kModuleName) +
                  ", which is not installed (looked for " + tried + "); reinstall tarnwick with its video support";
    });
    if (!api && error) *error = problem;
    return api;
}

}  // namespace tarnwick_engine
