// A run with video files as PrepareVideoRun plans it: each input (a clip, an image sequence or
// a still), the frames, and the video outputs with their codecs.
#pragma once

#include <string>
#include <vector>

#include "VideoApi.h"
#include "notation/FramePattern.h"
#include "pipeline/FrameRun.h"

namespace tarnwick_video {
struct VideoCodec;
}

namespace tarnwick_engine {

struct VideoInput {
    std::string label;  // "IN", "FG", "BG"
    std::string path;
    bool video = false;
    TwVideoReader* reader = nullptr;
    TwVideoInfo info{};
    FramePattern pattern;  // an image input: a sequence or a still
};

struct VideoOutput {
    std::string kind;  // "-o", "--matte", "--preview"
    std::string path;
    const tarnwick_video::VideoCodec* codec = nullptr;
    bool alpha = false;
};

struct VideoPlan {
    const TwVideoApi* api = nullptr;
    std::vector<VideoInput> inputs;
    std::vector<long long> frames;       // frame numbers, increasing
    std::vector<FrameFiles> imageFrames;  // each frame's files (a video output's name for a video)
    std::vector<VideoOutput> outputs;    // video outputs
    int timing = -1;                     // the input whose rate, timecode and audio a video output keeps
    int rateNum = 24, rateDen = 1;       // a video made from images
    bool noPartial = false;

    ~VideoPlan() {
        for (auto& in : inputs)
            if (in.reader) api->CloseReader(in.reader);
    }
};

}  // namespace tarnwick_engine
