// One of tarnwick's image readers (built once per format: TARNWICK_FUZZ_READER is OpenTiff,
// OpenPng, OpenExr or OpenJpeg): any bytes as a file, opened, described and decoded row by row
// into the 16-bit layout tarnwick keys and into the file's own sample type, in bands.
//
// Checked: a file that opens describes an image with pixels and names its channels; a refusal
// or a failed read says why and names the file; a reader that failed stays failed; nothing
// crashes, hangs or leaks (the sanitizers and libFuzzer's limits watch).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Codecs.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// The input as a file the readers open by name.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) {
        fd_ = memfd_create("fuzz-image", 0);
        if (fd_ < 0 || (size > 0 && write(fd_, data, size) != ssize_t(size))) Fail("cannot make the input file");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFile file(data, size);
    std::string error;
    auto opened = imageio::detail::TARNWICK_FUZZ_READER(file.Path(), &error);
    if (!opened.reader) {
        if (error.empty()) Fail("a refused file without a message");
        if (!opened.unsupported && error.find(file.Path()) == std::string::npos) Fail("a refusal that does not name the file");
        return 0;
    }
    imageio::ImageReader& in = *opened.reader;
    const imageio::ImageInfo& info = in.Info();
    if (info.width <= 0 || info.height <= 0 || info.channels <= 0) Fail("an image without pixels opened");
    if (int(info.channelNames.size()) != info.channels) Fail("channels without names");
    if (info.alphaChannel >= info.channels) Fail("an alpha channel beyond the channels");
    // Large claims are fine to describe; decoding them is not what this target measures.
    if (std::uint64_t(info.width) * std::uint64_t(info.height) * std::uint64_t(info.channels) > (std::uint64_t{1} << 22))
        return 0;
    const int colour = info.channels >= 3 ? 3 : 1;
    const imageio::RowLayout keyed{imageio::SampleType::U16, {0, colour == 3 ? 1 : 0, colour == 3 ? 2 : 0, info.alphaChannel},
                                   8, std::ptrdiff_t(8) * info.width};
    const std::size_t pixel = imageio::SampleBytes(info.type) * std::size_t(info.channels);
    imageio::RowLayout own{info.type, {}, std::ptrdiff_t(pixel), std::ptrdiff_t(pixel) * info.width};
    for (int c = 0; c < info.channels; ++c) own.channels.push_back(c);
    const int band = 7;
    std::vector<std::uint8_t> rows(std::size_t(band) * std::size_t(std::max<std::ptrdiff_t>(keyed.rowStride, own.rowStride)));
    bool failed = false;
    for (int y = 0; y < info.height; y += band) {
        const bool ok = in.ReadRows(y, std::min(info.height, y + band), rows.data(), (y / band) % 2 ? own : keyed);
        if (failed && ok) Fail("a failed reader read again");
        if (!ok) {
            if (in.Error().empty()) Fail("a failed read without a message");
            failed = true;
        }
    }
    return 0;
}
