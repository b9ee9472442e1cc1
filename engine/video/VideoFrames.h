// A video clip as a frame source (frames/FrameSource.h): its frames decoded by the video module,
// numbered from 0 in presentation order, at the clip's own rate. The module, and with it
// FFmpeg's libraries, is opened by the first clip.
#pragma once

#include <memory>
#include <string>

#include "frames/FrameSource.h"

namespace tarnwick_engine {

// Null with *error naming the clip (or the missing module) when it cannot be opened.
std::unique_ptr<FrameSource> OpenVideoFrames(const std::string& path, std::string* error);

}  // namespace tarnwick_engine
