#include "video/VideoModule.h"

#include <mutex>

#include "modules/ToolModule.h"

namespace tarnwick_engine {
namespace {

// tarnwick-video.so, found and opened as the tool's other optional modules are.
constexpr ToolModule kModule{"tarnwick-video.so", TW_VIDEO_ENTRY, "video module",
                             "video needs FFmpeg's libraries (Debian: libavformat59, libavcodec59, libswscale6)",
                             "this tarnwick", "video files need tarnwick's video module",
                             "reinstall tarnwick with its video support"};

}  // namespace

const TwVideoApi* VideoModule(std::string* error) {
    static std::once_flag once;
    static const TwVideoApi* api = nullptr;
    static std::string problem;
    std::call_once(once, [] {
        const OpenedModule opened = OpenToolModule(kModule, &problem);
        if (!opened.entry) return;
        api = reinterpret_cast<TwVideoGetApiFn>(opened.entry)(TW_VIDEO_API_VERSION);
        if (!api) problem = NotThisModule(kModule, opened.path);
    });
    if (!api && error) *error = problem;
    return api;
}

}  // namespace tarnwick_engine
