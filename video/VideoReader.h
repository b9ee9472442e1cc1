// One video file's main video stream, decoded frame by frame in presentation order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ModuleInternals.h"

namespace tarnwick_video {

class VideoReader {
public:
    // Reads the file's index and opens its decoder; null with *error naming the file. With
    // `maxPixels` a stream whose frames would hold more pixels is not decoded, not even to read
    // its details (0: FFmpeg's own limit).
    static std::unique_ptr<VideoReader> Open(const std::string& path, TwVideoInfo* info, std::string* error,
                                             long long maxPixels = 0);
    ~VideoReader();

    // The frame `wanted` or the next one after it that exists: 1, 0 at the end, -1 with *error.
    int Read(int64_t wanted, TwVideoFrame** out, int64_t* index, std::string* error);
    int64_t Pts(int64_t index) const;
    int64_t FrameOfTimecode(const std::string& text, std::string* error) const;
    std::string TimecodeOfFrame(int64_t index) const;

private:
    VideoReader() = default;
    bool Index(std::string* error);
    bool Start(std::string* error);
    bool SeekTo(int64_t frame, std::string* error);
    int64_t IndexOf(int64_t pts) const;

    std::string path_;
    long long maxPixels_ = 0;
    TwVideoInfo info_{};
    std::vector<int64_t> pts_;  // every frame's timestamp, sorted
    AVRational timeBase_{1, 1};
    AVRational rate_{25, 1};
    AVFormatContext* format_ = nullptr;
    int stream_ = -1;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int64_t next_ = 0;  // the index the decoder gives next; -1 after a seek, until known
    bool draining_ = false;
    bool ended_ = false;
};

}  // namespace tarnwick_video
