// The video module, tarnwick-video.so, opened with dlopen the first time a run meets a video
// file: FFmpeg's libraries are loaded by video runs only.
#pragma once

#include <string>

#include "VideoApi.h"

namespace tarnwick_engine {

// The module's table, loaded once per process; null with *error saying which file is missing
// or broken and what to do.
const TwVideoApi* VideoModule(std::string* error);

// Text out of the module's error buffers.
struct VideoError {
    char text[1024] = {};
    char* data() { return text; }
    static constexpr std::size_t size() { return sizeof(text); }
    std::string str() const { return text; }
};

}  // namespace tarnwick_engine
