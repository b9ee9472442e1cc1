// Tarnwick's image files: probe, open, read rows straight into the caller's memory, write rows
// from it, close. TIFF, PNG, OpenEXR and JPEG are read and written by codecs of their own here
// (libtiff, libspng, OpenEXR, libjpeg-turbo); every other format goes through a module that
// links OpenImageIO, loaded only when such a file is met.
//
// Usage, reading:
//
//     std::string error;
//     auto in = imageio::OpenImage("plate.0001.exr", &error);   // empty: error names the file
//     const imageio::ImageInfo& info = in->Info();
//     imageio::RowLayout to{imageio::SampleType::U16, {0, 1, 2, info.alphaChannel}, 8, 8 * info.width};
//     for (int y = 0; y < info.height; y += band)
//         if (!in->ReadRows(y, std::min(info.height, y + band), pixels + y * 8 * info.width, to)) ...
//
// and writing:
//
//     imageio::WriteSpec spec = imageio::WriteSpec::Like(info);   // or fill one in
//     spec.format = "png"; spec.type = imageio::SampleType::U8;
//     auto out = imageio::CreateImage(imageio::Target{"out.png"}, spec, &error);
//     out->WriteRows(0, h, pixels, from);   // rows in order, top to bottom
//     if (!out->Finish()) ... out->Error()
//
// Every error is a whole sentence that names the file ("a.png: cannot decode: CRC error"); no
// codec's own message reaches stdout or stderr. Nothing here keeps global state but the
// OpenEXR thread count (SetCodecThreads) and the OpenImageIO module once loaded; readers and
// writers may be used from any thread, one thread per object at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace imageio {

enum class SampleType : std::uint8_t { U8, U16, Half, Float };

inline std::size_t SampleBytes(SampleType t) {
    return t == SampleType::U8 ? 1 : t == SampleType::Float ? 4 : 2;
}
inline bool IsFloat(SampleType t) { return t == SampleType::Half || t == SampleType::Float; }
const char* SampleTypeName(SampleType t);  // "8-bit", "16-bit", "half", "float"

// One item of metadata. Names are the common ones every format is translated to and from:
// "XResolution", "YResolution" (double), "ResolutionUnit" ("in", "cm" or "none"), "ICCProfile"
// (bytes), "Orientation" (1..8, as in TIFF and Exif), and texts "Artist", "Copyright",
// "DateTime", "DocumentName", "HostComputer", "ImageDescription", "Make", "Model", "Software".
// Other names are a format's own (an OpenEXR attribute, a PNG text's keyword).
struct Attribute {
    using Value = std::variant<std::string, std::int64_t, double, std::vector<std::uint8_t>>;
    std::string name;
    Value value;
};

struct Metadata {
    std::vector<Attribute> attributes;
    // The file's own header, whole, for a writer of the same format ("openexr": every header
    // attribute with its type; "oiio": the module's own description). Opaque to everyone else.
    std::string nativeFormat;
    std::shared_ptr<const void> native;

    const Attribute::Value* Find(const std::string& name) const;
    const std::string* FindText(const std::string& name) const;
    std::optional<double> FindNumber(const std::string& name) const;  // an int64 or a double
    void Set(const std::string& name, Attribute::Value value);  // replaces one of that name
    void Erase(const std::string& name);
};

// What a file holds. Rows and columns count from the top left of the data window.
struct ImageInfo {
    std::string format;  // "tiff", "png", "openexr", "jpeg", or the OpenImageIO format's name
    int width = 0;
    int height = 0;
    int channels = 0;
    SampleType type = SampleType::U8;  // as stored (the widest, when channels differ)
    std::vector<std::string> channelNames;  // R, G, B, A first where the file has them
    int alphaChannel = -1;
    bool associatedAlpha = false;  // colour is stored multiplied by alpha
    // The data window's origin and the display window (OpenEXR; elsewhere 0, 0, width, height).
    int x = 0, y = 0;
    int fullX = 0, fullY = 0, fullWidth = 0, fullHeight = 0;
    // Rows the file keeps together (a strip, a tile row, a chunk): bands of whole multiples of
    // these are decoded once each.
    int rowsPerChunk = 1;
    // How the pixels are compressed, in the names WriteSpec takes ("none", "zip", "lzw", ...);
    // empty when the format has one way only or the method has no such name.
    std::string compression;
    Metadata metadata;
};

// Where rows are read to or written from: pixels `pixelStride` bytes apart, rows `rowStride`
// bytes apart, `channels.size()` samples of `type` in each pixel. Reading: sample i of a pixel
// is the file's channel channels[i], or the type's full value (1.0, 255, 65535) where that is
// -1 (an opaque alpha). Writing: the file's channel i is sample channels[i] of the pixel.
struct RowLayout {
    SampleType type = SampleType::U16;
    std::vector<int> channels;
    std::ptrdiff_t pixelStride = 0;
    std::ptrdiff_t rowStride = 0;
};
// Samples convert exactly where they can: 8-bit v is v * 257 in 16-bit and back (rounded);
// integers become v / max in half and float; half and float become integers clamped to 0..1,
// scaled and rounded (NaN is 0).

class ImageReader {
public:
    virtual ~ImageReader() = default;
    virtual const ImageInfo& Info() const = 0;
    // Decodes rows [y0, y1) into `into` (its first row is y0). Rows are read top to bottom:
    // a read may start past the last row read but never before it. False with Error() set on a
    // damaged or truncated file; a reader that failed stays failed.
    virtual bool ReadRows(int y0, int y1, void* into, const RowLayout& layout) = 0;
    const std::string& Error() const { return error_; }

protected:
    std::string error_;
};

// An output: a file to create (or truncate) at `path`, or, when fd >= 0, an open file
// descriptor to write from its start (it stays open; the caller closes it). `name` is what
// messages call it (the path when empty).
struct Target {
    std::string path;
    int fd = -1;
    std::string name;

    Target() = default;
    explicit Target(std::string path_, std::string name_ = {}) : path(std::move(path_)), name(std::move(name_)) {}
    static Target Descriptor(int fd_, std::string name_) {
        Target t;
        t.fd = fd_;
        t.name = std::move(name_);
        return t;
    }
    const std::string& Name() const { return name.empty() ? path : name; }
};

// How to write a file. Compression is the format's own method name ("zip", "lzw", "piz", ...)
// with a level, both optional; CompressionChoices says what each format takes.
struct WriteSpec {
    std::string format;
    int width = 0;
    int height = 0;
    SampleType type = SampleType::U8;
    std::vector<std::string> channelNames;  // one per channel written
    int alphaChannel = -1;
    bool associatedAlpha = false;
    int x = 0, y = 0;
    int fullX = 0, fullY = 0, fullWidth = 0, fullHeight = 0;  // fullWidth 0: the data window
    std::string compression;
    std::optional<int> level;
    Metadata metadata;

    int Channels() const { return static_cast<int>(channelNames.size()); }
};

class ImageWriter {
public:
    virtual ~ImageWriter() = default;
    // Encodes rows [y0, y1) from `from`; rows come top to bottom, each once. The layout names
    // one sample per channel of the spec.
    virtual bool WriteRows(int y0, int y1, const void* from, const RowLayout& layout) = 0;
    // Completes the file. False when anything failed on the way (a full disk too); a writer
    // destroyed without Finish leaves an incomplete file for the caller to remove.
    virtual bool Finish() = 0;
    const std::string& Error() const { return error_; }

protected:
    std::string error_;
};

// A format tarnwick writes.
struct FormatInfo {
    std::string name;         // "png", "tiff", "openexr", "jpeg", or OpenImageIO's name
    std::string title;        // "PNG", "TIFF", "OpenEXR", "JPEG", "BMP", ...
    bool direct = false;      // written by a codec here, not through OpenImageIO
    bool storesAlpha = false;
    std::vector<SampleType> types;  // the sample types it stores, in increasing depth
    std::vector<std::string> extensions;  // without the dot

    bool Stores(SampleType t) const;
};

// The file's format and shape, without decoding pixels. Empty with *error naming the file.
std::optional<ImageInfo> ProbeImage(const std::string& path, std::string* error);

// Opens a file for reading; the format is found from the file's first bytes, not its name.
std::unique_ptr<ImageReader> OpenImage(const std::string& path, std::string* error);

// The format that writes files named like `path` (by its extension). Empty with *error naming
// the file and listing the extensions that can be written.
std::optional<FormatInfo> FindWriter(const std::string& path, std::string* error);

// Whether `format` takes this compression; *error says what it takes when not. Each format's
// default (no method, no level) is its fast one: PNG zip level 1, TIFF zip level 1, OpenEXR zip
// level 1, JPEG quality 95.
bool CheckCompression(const FormatInfo& format, const std::string& method, std::optional<int> level,
                      std::string* error);

// Starts a file. Empty with *error naming the target.
std::unique_ptr<ImageWriter> CreateImage(const Target& target, const WriteSpec& spec, std::string* error);

// Threads the OpenEXR codec uses for the chunks of one file (shared by every file in flight).
void SetCodecThreads(int threads);

// Where the OpenImageIO module (tarnwick-imageio-oiio.so, a file or its folder) is looked for
// first; then the folder of the program or library holding this code, then the installed
// plug-in folder.
void SetAdapterPath(const std::string& path);
// Whether that module is loaded (it is loaded the first time a file needs it).
bool AdapterLoaded();

}  // namespace imageio
