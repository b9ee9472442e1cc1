// The video reader on arbitrary bytes, through the entry point a run takes: the file's index is
// read, its decoder opened, and its first frames decoded and converted to 16-bit RGBA. Whatever
// the bytes, it answers a frame or an error and never crashes, hangs or leaks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PixelConversion.h"
#include "VideoReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    const int fd = memfd_create("video", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    TwVideoInfo info{};
    std::string error;
    // Frames larger than 4096 x 4096 are not decoded, not even while the details are read: a
    // few bytes can declare a frame of gigabytes, more than the fuzzer's memory limit.
    constexpr long long kMaxPixels = 4096LL * 4096;
    if (auto reader = tarnwick_video::VideoReader::Open(path, &info, &error, kMaxPixels)) {
        if (info.width > 0 && info.height > 0 && info.width <= 4096 && info.height <= 4096) {
            TwVideoConverter converter;
            std::vector<uint16_t> rgba(std::size_t(info.width) * info.height * 4);
            for (int64_t wanted = 0; wanted < 3; ++wanted) {
                TwVideoFrame* frame = nullptr;
                int64_t index = -1;
                if (reader->Read(wanted, &frame, &index, &error) <= 0) break;
                if (frame->frame->width == info.width && frame->frame->height == info.height)
                    tarnwick_video::ToRgba(&converter, *frame, rgba.data(), std::ptrdiff_t(info.width) * 8, &error);
                av_frame_free(&frame->frame);
                delete frame;
                wanted = index;
            }
            sws_freeContext(converter.toRgba);
        }
        reader->FrameOfTimecode("00:00:00:01", &error);
        reader->TimecodeOfFrame(1);
    }
    close(fd);
    return 0;
}
