// One video file being written: encoder, muxer and the audio copied from the input.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ModuleInternals.h"

namespace tarnwick_video {

class VideoWriter {
public:
    // Opens the file and writes its header; null with *error naming the file.
    static std::unique_ptr<VideoWriter> Open(const TwVideoWriteSpec& spec, std::string* error);
    ~VideoWriter();

    // A picture for the encoder from 16-bit RGBA; any thread, with its own converter.
    TwVideoPicture* Make(TwVideoConverter* c, const uint16_t* rgba, ptrdiff_t stride, int64_t pts,
                         std::string* error) const;
    // Encodes a picture (null flushes) and writes what the encoder gives; takes the picture.
    bool Write(TwVideoPicture* picture, std::string* error);
    bool Finish(double endSeconds, std::string* error);
    int AudioStreams() const { return audioStreams_; }
    const std::string& Notes() const { return notes_; }

private:
    VideoWriter() = default;
    bool OpenVideo(const TwVideoWriteSpec& spec, std::string* error);
    bool OpenAudio(const TwVideoWriteSpec& spec, std::string* error);
    bool Drain(std::string* error);
    bool PumpAudio(double until, double end, std::string* error);

    std::string shown_;
    std::string notes_;
    AVFormatContext* out_ = nullptr;
    AVStream* video_ = nullptr;
    AVCodecContext* enc_ = nullptr;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    TwColourTags tags_{};
    AVPacket* packet_ = nullptr;
    AVBufferPool* pool_ = nullptr;
    bool headerWritten_ = false;
    bool finished_ = false;
    int64_t packetsWritten_ = 0;

    AVFormatContext* audioIn_ = nullptr;
    std::vector<int> audioMap_;  // input stream -> output stream, -1 when not copied
    AVPacket* audioPending_ = nullptr;
    bool havePending_ = false;
    bool audioEnded_ = true;
    double audioStart_ = 0;
    bool audioFromStart_ = false;
    int audioStreams_ = 0;
};

}  // namespace tarnwick_video
