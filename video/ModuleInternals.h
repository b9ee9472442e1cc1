// What the video module's files share: FFmpeg's headers, the opaque handles of VideoApi.h and
// the way a message reaches the caller's buffer.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <string>

#include "VideoApi.h"

struct TwVideoFrame {
    AVFrame* frame = nullptr;
    TwColourTags tags{};  // the tags its conversion uses
};

struct TwVideoPicture {
    AVFrame* frame = nullptr;
};

struct TwVideoConverter {
    SwsContext* toRgba = nullptr;
    SwsContext* fromRgba = nullptr;
};

namespace tarnwick_video {

inline void SetError(char* error, std::size_t size, const std::string& text) {
    if (error == nullptr || size == 0) return;
    std::snprintf(error, size, "%s", text.c_str());
}

inline std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Whether a pixel format is RGB (no matrix applies).
bool IsRgbFormat(AVPixelFormat format);

}  // namespace tarnwick_video
