// Image files in and out of host bitmaps, through tarnwick's image I/O library (imageio/).
//
// Reading decodes straight into the bitmap's 16-bit RGBA storage: 8-bit v becomes v * 257,
// 16-bit is taken as stored, float and half are clamped to 0..1, scaled by 65535 and rounded
// (NaN becomes 0). Alpha is read as stored (never premultiplied on the way in); an input
// without alpha starts opaque, a grey input fills red, green and blue alike. A float or half
// input can also keep its own samples (unclamped, in its own sample type, every channel but the
// alpha), so a command that changes only the alpha writes them back as they were.
//
// Writing converts back the same way (16-bit v becomes round(v / 257) in 8-bit, v / 65535 in
// float and half) and keeps the metadata the input carried, with Software set to tarnwick.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "frames/PageBuffer.h"
#include "ImageIO.h"
#include "notation/Notation.h"

namespace tarnwick_engine {

inline constexpr int kMaxImageSide = 65535;

// A float or half input's own samples, kept in the input's own sample type (2 bytes for half,
// 4 for float) and only for the channels an output takes from them: colour, and the extra
// channels when asked; never the alpha, which the pass makes. They are held in bands of rows, so
// a writer can hand each band back as soon as it is written.
struct StoredSamples {
    Depth depth = Depth::Float;  // Half or Float: the kept samples' type
    int width = 0;
    int height = 0;
    int inputChannels = 0;  // the input's channel count
    int alpha = -1;         // the input's alpha channel, or -1
    std::vector<std::string> names;  // every input channel's name
    std::vector<int> kept;           // the input channel each kept channel holds, in order
    int bandRows = 1;
    std::vector<PageBuffer> bands;  // band b holds rows [b * bandRows, ...)

    std::size_t SampleBytes() const { return depth == Depth::Half ? 2 : 4; }
    std::size_t Stride() const { return kept.size(); }  // samples per kept pixel
    // The kept index of input channel c, or -1 when it was not kept.
    int KeptIndex(int c) const;
    // The first kept sample of row y; the band holding it must not have been released.
    const std::byte* Row(int y) const;
    // Hands back the memory of the rows before `y`, to the page.
    void ReleaseBefore(int y);
};

// What the input was, for writing outputs alike.
struct ImageOrigin {
    std::shared_ptr<const imageio::ImageInfo> info;  // the input's shape, windows and metadata
    Depth depth = Depth::U8;           // the input's sample depth
    bool hadAlpha = false;
    int channels = 0;
    std::string formatName;  // "png", "openexr", ...
    std::shared_ptr<StoredSamples> stored;  // a float input's own samples, when kept
    // Colour management for a command that changes only the alpha: the input's red, green and
    // blue as read, before any conversion (3 floats a pixel, 0..1 for integer files), so the
    // output's colour is converted from them once rather than back from the working pixels.
    std::shared_ptr<const std::vector<float>> ownColour;
};

struct LoadedImage {
    std::unique_ptr<Bitmap> bitmap;
    ImageOrigin origin;
};

class BitmapPool;
class ColourStage;

struct ReadOptions {
    bool keepStored = false;  // keep a float input's own colour samples
    bool keepExtra = true;    // and its channels beyond colour and alpha (an OpenEXR output holds them)
    std::atomic<std::uint64_t>* clamped = nullptr;  // counts float samples clamped to 0..1
    // Where the bitmap's memory comes from: a worker's pool (every pixel is then written by the
    // read, whatever the memory held), or new memory when null.
    BitmapPool* pool = nullptr;
    // Colour management: the run's colour stage converts the pixels into its working space, as
    // the input numbered `colourInput` (0: IN or FG, 1: BG).
    const ColourStage* colour = nullptr;
    std::size_t colourInput = 0;
    bool keepOwnColour = false;  // keep the input's colour as read, in ImageOrigin::ownColour
};

// Settles the image codecs' process-wide settings for a run of `jobs` frames at once; call
// before the first frame.
void ConfigureImageLibrary(int jobs);

// Empty, with a message naming the file in *error, when the file cannot be read, is larger
// than 65535 on a side, or the bitmap cannot be made.
std::optional<LoadedImage> ReadImage(const std::string& path, std::string* error, const ReadOptions& options = {});

// An image file of 8 or 16 bits a sample read a band of rows at a time into 16-bit RGBA, the
// same pixels ReadImage makes of it whole, for a frame that streams through the pass.
class RowReader {
public:
    // Null with *error worded as ReadImage words it; null with *error empty for a file ReadImage
    // reads whole: float samples (clamped and kept as they are) or standard input.
    static std::unique_ptr<RowReader> Open(const std::string& path, std::string* error);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;
    int Width() const;
    int Height() const;
    int ChunkRows() const;  // rows the file stores together
    const ImageOrigin& Origin() const { return origin_; }
    // Rows [y0, y1) in order, `Width()` pixels a row; false with the decoder's message.
    bool Read(int y0, int y1, BMM_Color_64* rows, std::string* error);

private:
    RowReader() = default;
    std::unique_ptr<imageio::ImageReader> in_;
    ImageOrigin origin_;
    imageio::RowLayout layout_;
};

// Whether the file can be opened for reading; *error names it and says why not.
bool CheckReadable(const std::string& path, std::string* error);

// 16-bit samples to write: `channels` of them per pixel, pixels `pixelStride` samples apart,
// rows `width * pixelStride` samples apart.
struct PixelSource {
    const std::uint16_t* samples = nullptr;
    int channels = 4;
    int pixelStride = 4;
    int width = 0;
    int height = 0;
};

struct WriteOptions {
    std::optional<Depth> depth;  // empty: the input's, as far as the format stores it
    std::optional<Compression> compression;
    bool premultiplied = false;  // the samples carry premultiplied alpha
    // Write the input's own samples (ImageOrigin::stored) with the alpha taken from the 16-bit
    // samples, when the output's depth is half or float.
    bool keepStored = false;
    // Hand back each band of the input's own samples once it is written: this write is the last
    // to use them.
    bool releaseStored = false;
    // Told once per run when an output's format holds fewer bits than the input and no --depth
    // was asked for ("out.bmp: BMP stores 8-bit samples; ...").
    std::function<void(const std::string&)> note;
};

// An output format, found once from a file name's extension.
struct OutputFormat {
    std::string name;  // the writer's name: "png", "tiff", "openexr", "jpeg", ...
    bool storesAlpha = false;
    imageio::FormatInfo info;
};

// Whether this format's files store premultiplied alpha, as --premultiply writes it: OpenEXR by
// its convention, TIFF marked as associated alpha. Readers of every other format tarnwick writes
// (PNG, and those written through OpenImageIO) take alpha as straight.
bool StoresPremultipliedAlpha(const OutputFormat& format);

// Empty when --premultiply suits an output of this format (one that stores premultiplied alpha,
// or no alpha at all); else the message that refuses it, naming `path`.
std::optional<std::string> PremultiplyRefusal(const OutputFormat& format, const std::string& path);

// Empty, with *error naming the file and listing the extensions tarnwick writes, when no
// writer tarnwick can use takes files named like this.
std::optional<OutputFormat> FindOutputFormat(const std::string& path, std::string* error);

// The depth an output in this format gets; empty with *error when the format cannot store an
// explicitly asked depth.
std::optional<Depth> OutputDepth(const OutputFormat& format, const std::string& path, Depth inputDepth,
                                 std::optional<Depth> asked, std::string* error);
// Whether the compression suits the format.
bool CheckCompression(const OutputFormat& format, const std::string& path, const Compression& c, std::string* error);

// Whether a write of `origin` with these options writes the input's own samples.
bool WritesStored(const OutputFormat& format, const ImageOrigin& origin, const WriteOptions& options);

// Writes the samples to `path` (exactly that file) in `format`. False with a message naming
// `formatPath` in *error.
bool WriteImage(const std::string& path, const std::string& formatPath, const OutputFormat& format,
                const PixelSource& pixels, const ImageOrigin& origin, const WriteOptions& options, std::string* error);

// The encoder WriteImage would write these samples with (`channels` 16-bit ones a pixel, 1, 3
// or 4), for rows handed over a band at a time, top to bottom, then Finish(). Null with *error.
std::unique_ptr<imageio::ImageWriter> CreateImageWriter(const std::string& path, const std::string& formatPath,
                                                        const OutputFormat& format, int width, int height,
                                                        int channels, const ImageOrigin& origin,
                                                        const WriteOptions& options, std::string* error);

// Hands the codecs' thread scratch back to the system, as a whole read or write does at its end.
void ReleaseCodecScratch();

}  // namespace tarnwick_engine
