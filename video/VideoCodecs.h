// The video files tarnwick reads and writes, as plain data: the tool checks names, extensions
// and codecs with it before any file is touched and without loading FFmpeg; the video module
// sets up its encoders from the same rows.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace tarnwick_video {

struct VideoCodec {
    const char* name;         // as --codec takes it
    const char* encoder;      // FFmpeg's encoder
    const char* alphaFormat;  // pixel format of the variant with alpha, or nullptr
    const char* plainFormat;  // pixel format of the variant without alpha (mattes, previews)
    const char* extensions;   // containers that carry it, each extension followed by a blank
    bool lossless;
    const char* about;
};

inline constexpr VideoCodec kVideoCodecs[] = {
    {"prores4444", "prores_ks", "yuva444p10le", "yuv444p10le", ".mov .mkv ", false,
     "ProRes 4444, 10-bit colour with 16-bit alpha"},
    {"prores4444xq", "prores_ks", "yuva444p10le", "yuv444p10le", ".mov .mkv ", false,
     "ProRes 4444 XQ, 10-bit colour with 16-bit alpha"},
    {"prores422hq", "prores_ks", nullptr, "yuv422p10le", ".mov .mkv ", false, "ProRes 422 HQ"},
    {"qtrle", "qtrle", "argb", "rgb24", ".mov ", true, "QuickTime Animation, 8-bit RGBA, lossless"},
    {"png", "png", "rgba64be", "rgb48be", ".mov .mkv ", true, "PNG frames, 16-bit RGBA, lossless"},
    {"ffv1", "ffv1", "gbrap16le", "gbrp16le", ".mkv .mov .avi ", true, "FFV1, 16-bit RGBA, lossless"},
    {"vp9", "libvpx-vp9", "yuva420p", "yuv420p", ".webm .mkv ", false, "VP9, 8-bit with alpha"},
    {"h264", "libx264", nullptr, "yuv420p", ".mp4 .mov .mkv ", false, "H.264"},
};

struct VideoContainer {
    const char* extension;
    const char* muxer;          // FFmpeg's muxer
    const char* defaultCodec;   // for outputs with alpha
    const char* defaultPlain;   // for mattes and previews
};

inline constexpr VideoContainer kVideoContainers[] = {
    {".mov", "mov", "prores4444", "prores422hq"},
    {".mkv", "matroska", "ffv1", "ffv1"},
    {".webm", "webm", "vp9", "vp9"},
    {".mp4", "mp4", "h264", "h264"},
    {".avi", "avi", "ffv1", "ffv1"},
};

// Files with these extensions are read as video, with whatever codec FFmpeg decodes in them.
inline constexpr const char* kVideoInputExtensions[] = {
    ".mov", ".mp4", ".m4v", ".mkv", ".webm", ".avi", ".mxf", ".mts", ".m2ts", ".ts", ".mpg", ".mpeg",
    ".m2v", ".wmv", ".asf", ".flv", ".ogv", ".3gp", ".y4m", ".nut", ".dv", ".gxf", ".vob",
};

inline std::string LowerExtension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

inline bool IsVideoInputPath(std::string_view path) {
    const std::string ext = LowerExtension(path);
    return std::any_of(std::begin(kVideoInputExtensions), std::end(kVideoInputExtensions),
                       [&](const char* e) { return ext == e; });
}

inline const VideoContainer* ContainerFor(std::string_view path) {
    const std::string ext = LowerExtension(path);
    for (const auto& c : kVideoContainers)
        if (ext == c.extension) return &c;
    return nullptr;
}

inline const VideoCodec* FindVideoCodec(std::string_view name) {
    for (const auto& c : kVideoCodecs)
        if (name == c.name) return &c;
    return nullptr;
}

inline bool CodecFitsContainer(const VideoCodec& codec, const VideoContainer& container) {
    return std::string_view(codec.extensions).find(std::string(container.extension) + " ") != std::string_view::npos;
}

}  // namespace tarnwick_video
