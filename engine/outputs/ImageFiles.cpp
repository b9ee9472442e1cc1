#include "outputs/ImageFiles.h"

#include <Imath/half.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "colour/ColourStage.h"
#include "frames/BitmapPool.h"
#include "frames/UsableCores.h"
#include "outputs/StandardStreams.h"
#include "pipeline/ExitCode.h"
#include "tarnhost/Bitmaps.h"
#include "Version.h"

namespace tarnwick_engine {
namespace {

constexpr std::size_t kPixelBytes = sizeof(BMM_Color_64);

Depth DepthOf(imageio::SampleType t) {
    switch (t) {
        case imageio::SampleType::U8: return Depth::U8;
        case imageio::SampleType::U16: return Depth::U16;
        case imageio::SampleType::Half: return Depth::Half;
        case imageio::SampleType::Float: return Depth::Float;
    }
    return Depth::U16;
}

imageio::SampleType TypeOf(Depth d) {
    switch (d) {
        case Depth::U8: return imageio::SampleType::U8;
        case Depth::U16: return imageio::SampleType::U16;
        case Depth::Half: return imageio::SampleType::Half;
        case Depth::Float: return imageio::SampleType::Float;
    }
    return imageio::SampleType::U16;
}

const char* DepthName(Depth d) { return imageio::SampleTypeName(TypeOf(d)); }

// Rows decoded or encoded per call: bands of about 8 MiB keep the codecs' scratch small, and a
// band holds whole strips, tiles or chunks, so none is decoded twice.
int BandRows(int width, int height, int unit, std::size_t pixelBytes = kPixelBytes,
             std::size_t bandBytes = std::size_t{8} << 20) {
    const std::size_t rowBytes = pixelBytes * std::size_t(std::max(width, 1));
    unit = std::max(unit, 1);
    const std::size_t rows = std::max<std::size_t>(1, bandBytes / rowBytes);
    const std::size_t units = (rows + std::size_t(unit) - 1) / std::size_t(unit);
    return static_cast<int>(std::min<std::size_t>(units * std::size_t(unit), std::size_t(std::max(height, 1))));
}

// The codecs' threads leave their scratch in malloc arenas of their own; once a frame is read
// or written it is handed back, or it would add to the run's peak. Under AddressSanitizer the
// memory comes from its own allocator and glibc's arenas were never set up: malloc_trim would
// set them up from several threads at once, which glibc does not allow.
void ReleaseScratch() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    malloc_trim(0);
#endif
}

}  // namespace

int StoredSamples::KeptIndex(int c) const {
    for (std::size_t k = 0; k < kept.size(); ++k)
        if (kept[k] == c) return static_cast<int>(k);
    return -1;
}

const std::byte* StoredSamples::Row(int y) const {
    const std::size_t b = std::size_t(y / bandRows);
    return bands.at(b).data() + std::size_t(y % bandRows) * std::size_t(width) * Stride() * SampleBytes();
}

void StoredSamples::ReleaseBefore(int y) {
    const std::size_t rowBytes = std::size_t(width) * Stride() * SampleBytes();
    for (std::size_t b = 0; b < bands.size() && std::size_t(bandRows) * b < std::size_t(y); ++b) {
        const std::size_t rows = std::size_t(y) - std::size_t(bandRows) * b;
        if (rows >= std::size_t(bandRows)) bands[b].Reset();
        else bands[b].DropFront(rows * rowBytes);
    }
}


void ConfigureImageLibrary(int jobs) {
    // OpenEXR's thread pool is one for the whole process and serves every frame in flight, so
    // several jobs share all the cores. A lone job gets at most 8: each file being read or
    // written holds two chunk buffers per pool thread, and more threads gain it little.
    const int cores = UsableCores();
    imageio::SetCodecThreads(jobs > 1 ? cores : std::min(cores, 8));
}

bool CheckReadable(const std::string& path, std::string* error) {
    // The image library's own message for a file it may not open is about the format ("not an
    // OpenEXR file", "Could not open file"), so the permission is checked here first.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

namespace {

bool IsFloatDepth(Depth d) { return d == Depth::Half || d == Depth::Float; }

// As the image library converts: scaled and rounded in float arithmetic.
std::uint16_t UnitTo16(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 0xFFFF;
    return static_cast<std::uint16_t>(std::min(v * 65535.0f + 0.5f, 65535.0f));
}

bool Clamps(float v) { return std::isnan(v) || v < 0.0f || v > 1.0f; }

// One half or float sample, as a float.
float LoadSample(const std::byte* p, bool isHalf) {
    if (isHalf) {
        Imath::half h;
        std::memcpy(&h, p, 2);
        return float(h);
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

void StoreSample(std::byte* p, float v, bool isHalf) {
    if (isHalf) {
        const Imath::half h(v);
        std::memcpy(p, &h, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

}  // namespace

namespace {

std::optional<LoadedImage> ReadImageFile(const std::string& path, std::string* error, const ReadOptions& options);

// The file opened and its shape checked, as every read starts.
std::unique_ptr<imageio::ImageReader> OpenChecked(const std::string& path, std::string* error) {
    if (!CheckReadable(path, error)) return nullptr;
    auto in = imageio::OpenImage(path, error);
    if (!in) return nullptr;
    const imageio::ImageInfo& info = in->Info();
    if (info.width <= 0 || info.height <= 0 || info.channels <= 0) {
        *error = path + ": not a flat 2-D image with pixels";
        return nullptr;
    }
    if (info.width > kMaxImageSide || info.height > kMaxImageSide) {
        *error = path + ": " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                 " is too large; images may be at most 65535 pixels wide and tall";
        return nullptr;
    }
    return in;
}

// The channel that holds the alpha, or -1.
int AlphaOf(const imageio::ImageInfo& info) {
    const int nc = info.channels;
    int alpha = info.alphaChannel;
    if (alpha < 0 && nc == 2) alpha = 1;  // grey and alpha
    if (alpha >= nc) alpha = -1;
    const int colour = nc >= 3 ? 3 : 1;   // channels that hold colour
    if (alpha >= 0 && alpha < colour) alpha = -1;
    return alpha;
}

// Integer samples go straight into 16-bit RGBA: grey fills red, green and blue alike, and a
// missing alpha reads as opaque.
imageio::RowLayout IntegerLayout(const imageio::ImageInfo& info) {
    const int colour = info.channels >= 3 ? 3 : 1;
    const int r = 0, g = colour == 3 ? 1 : 0, b = colour == 3 ? 2 : 0;
    return {imageio::SampleType::U16, {r, g, b, AlphaOf(info)}, std::ptrdiff_t(kPixelBytes),
            std::ptrdiff_t(kPixelBytes * std::size_t(info.width))};
}

}  // namespace

std::unique_ptr<RowReader> RowReader::Open(const std::string& path, std::string* error) {
    error->clear();
    if (!StandardStreams::StreamOf(path).empty()) return nullptr;  // read whole, as its messages say
    auto in = OpenChecked(path, error);
    if (!in) return nullptr;
    const imageio::ImageInfo& info = in->Info();
    const Depth depth = DepthOf(info.type);
    if (depth != Depth::U8 && depth != Depth::U16) return nullptr;
    std::unique_ptr<RowReader> reader(new RowReader);
    reader->origin_.info = std::make_shared<imageio::ImageInfo>(info);
    reader->origin_.depth = depth;
    reader->origin_.hadAlpha = AlphaOf(info) >= 0;
    reader->origin_.channels = info.channels;
    reader->origin_.formatName = info.format;
    reader->layout_ = IntegerLayout(info);
    reader->in_ = std::move(in);
    return reader;
}

RowReader::~RowReader() = default;

int RowReader::Width() const { return origin_.info->width; }
int RowReader::Height() const { return origin_.info->height; }
int RowReader::ChunkRows() const { return std::max(1, origin_.info->rowsPerChunk); }

bool RowReader::Read(int y0, int y1, BMM_Color_64* rows, std::string* error) {
    if (in_->ReadRows(y0, y1, rows, layout_)) return true;
    *error = in_->Error();
    return false;
}


std::optional<LoadedImage> ReadImage(const std::string& path, std::string* error, const ReadOptions& options) {
    auto image = ReadImageFile(path, error, options);
    if (!image && StandardStreams::StreamOf(path) == "standard input") {
        // Named as the stream it came from; what was piped in is all there is, so a decoder
        // that fails had an image that is damaged or was cut short on its way.
        const bool decoding = error->rfind(path + ": cannot decode", 0) == 0 || error->rfind(path + ": cannot read", 0) == 0;
        *error = StandardStreams::Shown(*error);
        if (decoding) *error += " (the image on standard input is damaged or cut short; send it whole)";
    }
    return image;
}

namespace {

std::optional<LoadedImage> ReadImageFile(const std::string& path, std::string* error, const ReadOptions& options) {
    auto in = OpenChecked(path, error);
    if (!in) return std::nullopt;
    const imageio::ImageInfo& info = in->Info();
    auto bitmap = options.pool ? options.pool->Take(info.width, info.height) : tarnhost::CreateBitmap(info.width, info.height);
    if (!bitmap) {
        *error = path + ": not enough memory for a " + std::to_string(info.width) + " x " +
                 std::to_string(info.height) + " image";
        return std::nullopt;
    }
    BMM_Color_64* px = tarnhost::Pixels(*bitmap);
    const std::size_t rowBytes = kPixelBytes * std::size_t(info.width);
    if (!options.pool) {
        // New memory, used for this frame alone (the viewer's cache keeps it): faulted in here,
        // in user mode, before the codec's read() copies the file into it, since the kernel's own
        // faults queue on the process's memory-map lock behind every other thread reading a
        // frame at once. Not in 2 MiB pages: on a machine whose memory is fragmented, each new
        // large page has the kernel compact memory first, which a pool pays once and a frame
        // read once pays every time (measured in docs/viewer.md).
        FaultIn(px, rowBytes * std::size_t(info.height));
    }

    const int nc = info.channels;
    const int colour = nc >= 3 ? 3 : 1;   // channels that hold colour
    const int alpha = AlphaOf(info);

    // A band at a time, straight into the bitmap (see BandRows).
    const int band = BandRows(info.width, info.height, info.rowsPerChunk);
    auto readBand = [&](int y, void* at, const imageio::RowLayout& layout) {
        const bool ok = in->ReadRows(y, std::min(info.height, y + band), at, layout);
        if (!ok) *error = in->Error();
        return ok;
    };
    const Depth depth = DepthOf(info.type);
    std::shared_ptr<StoredSamples> stored;
    std::shared_ptr<std::vector<float>> ownColour;
    // (A float input whose own samples are kept has them already.)
    if (options.colour && options.keepOwnColour && options.colourInput == 0 && !(IsFloatDepth(depth) && options.keepStored))
        ownColour = std::make_shared<std::vector<float>>(3 * std::size_t(info.width) * std::size_t(info.height));
    if (IsFloatDepth(depth)) {
        // Float samples are converted here rather than by the codec, so the ones clamped to
        // 0..1 can be counted, and kept as they are when asked. A band is decoded in the file's
        // own sample type, and the kept channels are copied out of it bit for bit.
        const bool isHalf = depth == Depth::Half;
        const std::size_t sampleBytes = isHalf ? 2 : 4;
        if (options.keepStored) {
            stored = std::make_shared<StoredSamples>();
            stored->depth = isHalf ? Depth::Half : Depth::Float;
            stored->width = info.width;
            stored->height = info.height;
            stored->inputChannels = nc;
            stored->alpha = alpha;
            stored->names.assign(info.channelNames.begin(), info.channelNames.end());
            stored->names.resize(std::size_t(nc));
            for (int c = 0; c < nc; ++c)
                if (c != alpha && (options.keepExtra || c < colour)) stored->kept.push_back(c);
            stored->bandRows = band;
        }
        const std::size_t pixelBytes = sampleBytes * std::size_t(nc);
        imageio::RowLayout native{info.type, {}, std::ptrdiff_t(pixelBytes), std::ptrdiff_t(pixelBytes * std::size_t(info.width))};
        for (int c = 0; c < nc; ++c) native.channels.push_back(c);
        // Without a copy to keep, one band of scratch serves every band. With one, each band is
        // decoded into memory of its own, which is then packed down in place to the kept channels
        // and trimmed to them: no scratch beside the copy.
        PageBuffer scratch;
        if (!stored) {
            scratch = PageBuffer(std::size_t(band) * std::size_t(info.width) * pixelBytes);
            scratch.FaultIn();
        }
        std::uint64_t clamped = 0;
        for (int y = 0; y < info.height; y += band) {
            const int rows = std::min(band, info.height - y);
            const std::size_t n = std::size_t(rows) * std::size_t(info.width);
            if (stored) {
                scratch = PageBuffer(n * pixelBytes);
                scratch.FaultIn();
            }
            if (!readBand(y, scratch.data(), native)) return std::nullopt;
            BMM_Color_64* q = px + std::size_t(y) * std::size_t(info.width);
            const std::size_t g = colour == 3 ? sampleBytes : 0, b = colour == 3 ? 2 * sampleBytes : 0;
            const std::size_t a = std::size_t(std::max(alpha, 0)) * sampleBytes;
            for (std::size_t i = 0; i < n; ++i) {
                const std::byte* p = scratch.data() + i * pixelBytes;
                const float rv = LoadSample(p, isHalf), gv = LoadSample(p + g, isHalf), bv = LoadSample(p + b, isHalf);
                if (ownColour) {
                    float* o = ownColour->data() + 3 * (std::size_t(y) * std::size_t(info.width) + i);
                    o[0] = rv;
                    o[1] = gv;
                    o[2] = bv;
                }
                q[i].r = UnitTo16(rv);
                q[i].g = UnitTo16(gv);
                q[i].b = UnitTo16(bv);
                if (alpha >= 0) {
                    const float av = LoadSample(p + a, isHalf);
                    q[i].a = UnitTo16(av);
                    clamped += Clamps(av);
                } else {
                    q[i].a = 0xFFFF;
                }
                clamped += Clamps(rv) + (colour == 3 ? Clamps(gv) + Clamps(bv) : 0);
            }
            if (stored) {
                // Packed forwards: a kept sample never lands after the sample it comes from.
                const std::size_t k = stored->kept.size();
                std::byte* o = scratch.data();
                for (std::size_t i = 0; i < n; ++i) {
                    const std::byte* p = scratch.data() + i * pixelBytes;
                    for (std::size_t c = 0; c < k; ++c, o += sampleBytes)
                        std::memmove(o, p + std::size_t(stored->kept[c]) * sampleBytes, sampleBytes);
                }
                scratch.Shrink(n * k * sampleBytes);
                stored->bands.push_back(std::move(scratch));
            }
        }
        if (options.clamped != nullptr) options.clamped->fetch_add(clamped, std::memory_order_relaxed);
    } else {
        // Integer samples go straight into the bitmap's 16-bit RGBA: grey fills red, green and
        // blue alike, and a missing alpha reads as opaque.
        const imageio::RowLayout layout = IntegerLayout(info);
        auto* base = reinterpret_cast<std::byte*>(px);
        for (int y = 0; y < info.height; y += band)
            if (!readBand(y, base + std::size_t(y) * rowBytes, layout)) return std::nullopt;
        if (ownColour) {
            float* o = ownColour->data();
            const std::size_t n = std::size_t(info.width) * std::size_t(info.height);
            for (std::size_t i = 0; i < n; ++i, o += 3) {
                o[0] = px[i].r / 65535.0f;
                o[1] = px[i].g / 65535.0f;
                o[2] = px[i].b / 65535.0f;
            }
        }
    }

    LoadedImage image;
    image.bitmap = std::move(bitmap);
    image.origin.info = std::make_shared<imageio::ImageInfo>(info);
    image.origin.depth = depth;
    image.origin.hadAlpha = alpha >= 0;
    image.origin.channels = nc;
    image.origin.formatName = info.format;
    image.origin.stored = std::move(stored);
    image.origin.ownColour = std::move(ownColour);
    in.reset();
    if (options.colour) options.colour->ToWorking(options.colourInput, *image.bitmap);
    ReleaseScratch();
    return image;
}

}  // namespace

bool StoresPremultipliedAlpha(const OutputFormat& format) {
    return format.name == "openexr" || format.name == "tiff";
}

std::optional<std::string> PremultiplyRefusal(const OutputFormat& format, const std::string& path) {
    if (!format.storesAlpha || StoresPremultipliedAlpha(format)) return std::nullopt;
    return "--premultiply: " + path + ": " + format.info.title +
           " files store straight alpha, so their readers would take premultiplied colour for straight; write "
           "OpenEXR (.exr) or TIFF (.tif, marked as associated alpha), which store premultiplied alpha, or leave "
           "out --premultiply";
}

std::optional<OutputFormat> FindOutputFormat(const std::string& path, std::string* error) {
    auto f = imageio::FindWriter(path, error);
    if (!f) return std::nullopt;
    return OutputFormat{f->name, f->storesAlpha, *f};
}

namespace {

// The depth an output gets when none is asked for and the format cannot hold the input's.
Depth NearestStored(const imageio::FormatInfo& f, Depth input) {
    if (f.types.empty()) return input;
    auto stores = [&](Depth d) { return f.Stores(TypeOf(d)); };
    if (IsFloatDepth(input)) {
        // Float into integers: the deepest integers; half into float, float into half.
        if (stores(Depth::U16)) return Depth::U16;
        if (stores(Depth::U8) && !stores(Depth::Half) && !stores(Depth::Float)) return Depth::U8;
        return stores(Depth::Float) ? Depth::Float : Depth::Half;
    }
    if (!stores(Depth::U8) && !stores(Depth::U16)) {
        // Half keeps every 8-bit value exactly; 16-bit values need float.
        if (input == Depth::U8 && stores(Depth::Half)) return Depth::Half;
        return stores(Depth::Float) ? Depth::Float : Depth::Half;
    }
    return stores(Depth::U16) && input == Depth::U16 ? Depth::U16 : Depth::U8;
}

std::string StoredTypes(const imageio::FormatInfo& f) {
    std::vector<std::string> names;
    for (auto t : f.types) names.push_back(imageio::SampleTypeName(t));
    if (names.size() == 1) return names[0] + " only";
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

}  // namespace

std::optional<Depth> OutputDepth(const OutputFormat& format, const std::string& path, Depth inputDepth,
                                 std::optional<Depth> asked, std::string* error) {
    const Depth d = asked.value_or(inputDepth);
    if (format.info.types.empty() || format.info.Stores(TypeOf(d))) return d;
    if (asked) {
        *error = path + ": --depth " + std::string(DepthName(d)) + " cannot be written in this format (it stores " +
                 StoredTypes(format.info) + ")";
        return std::nullopt;
    }
    return NearestStored(format.info, d);
}

bool CheckCompression(const OutputFormat& format, const std::string& path, const Compression& c, std::string* error) {
    std::string why;
    if (imageio::CheckCompression(format.info, c.name, c.level, &why)) return true;
    *error = path + ": --compression: " + why;
    return false;
}

bool WritesStored(const OutputFormat& format, const ImageOrigin& origin, const WriteOptions& options) {
    if (!options.keepStored || !origin.stored) return false;
    std::string ignored;
    const auto depth = OutputDepth(format, std::string(), origin.depth, options.depth, &ignored);
    return depth && IsFloatDepth(*depth);
}

namespace {

// The channels of an output written from the input's own samples: an OpenEXR file holds every
// channel the input had, other formats red, green, blue (grey spread over the three) and alpha.
struct StoredLayout {
    std::vector<std::string> names;
    std::vector<int> from;  // the stored channel each output channel takes, -1 for the alpha
    std::vector<bool> colour;
    int alpha = -1;
};

StoredLayout LayoutFor(const OutputFormat& format, const StoredSamples& stored, int outChannels) {
    StoredLayout l;
    if (format.name == "openexr") {
        for (int c = 0; c < stored.inputChannels; ++c) {
            const int k = c == stored.alpha ? -1 : stored.KeptIndex(c);
            if (c != stored.alpha && k < 0) continue;
            const std::string& n = stored.names[std::size_t(c)];
            if (c == stored.alpha) l.alpha = static_cast<int>(l.names.size());
            l.names.push_back(n.empty() ? "C" + std::to_string(c) : n);
            l.from.push_back(k);
            l.colour.push_back(n == "R" || n == "G" || n == "B" || n == "Y");
        }
        if (l.alpha < 0 && outChannels == 4) {
            l.alpha = static_cast<int>(l.names.size());
            l.names.push_back("A");
            l.from.push_back(-1);
            l.colour.push_back(false);
        }
        return l;
    }
    const bool grey = stored.inputChannels < 3;
    const char* names[] = {"R", "G", "B", "A"};
    for (int c = 0; c < outChannels; ++c) {
        l.names.push_back(names[c]);
        l.from.push_back(c == 3 ? -1 : stored.KeptIndex(grey ? 0 : c));
        l.colour.push_back(c < 3);
    }
    l.alpha = outChannels == 4 ? 3 : -1;
    return l;
}

}  // namespace

namespace {

// The encoder of an output, its shape, metadata and compression as every write has them; the
// channels are `layout`'s, for the input's own samples, or `channels` 16-bit ones.
std::unique_ptr<imageio::ImageWriter> CreateWriter(const std::string& path, const std::string& formatPath,
                                                   const OutputFormat& format, int width, int height, Depth depth,
                                                   const StoredLayout* layout, int channels,
                                                   const ImageOrigin& origin, const WriteOptions& options,
                                                   std::string* error) {
    imageio::WriteSpec spec;
    spec.format = format.name;
    spec.width = width;
    spec.height = height;
    spec.type = TypeOf(depth);
    if (const imageio::ImageInfo* in = origin.info.get()) {
        spec.x = in->x;
        spec.y = in->y;
        spec.fullX = in->fullX;
        spec.fullY = in->fullY;
        spec.fullWidth = in->fullWidth;
        spec.fullHeight = in->fullHeight;
        spec.metadata = in->metadata;
        if (in->width != width || in->height != height) {
            spec.fullX = spec.fullY = 0;
            spec.fullWidth = width;
            spec.fullHeight = height;
        }
    }
    spec.metadata.Set("Software", std::string("tarnwick ") + kTarnwickVersion);
    if (layout != nullptr) {
        spec.channelNames = layout->names;
        spec.alphaChannel = layout->alpha;
    } else if (channels == 1) {
        spec.channelNames = {"Y"};
    } else if (channels == 3) {
        spec.channelNames = {"R", "G", "B"};
    } else {
        spec.channelNames = {"R", "G", "B", "A"};
        spec.alphaChannel = 3;
    }
    spec.associatedAlpha = options.premultiplied && spec.alphaChannel >= 0;
    if (options.compression) {
        spec.compression = options.compression->name;
        spec.level = options.compression->level;
    } else if (format.name == "tiff" && origin.info && origin.info->format == "tiff") {
        // A TIFF output of a TIFF input is compressed as the input was (an uncompressed plate
        // stays uncompressed and fast), when the writer has that method; zip otherwise.
        std::string ignored;
        const std::string& method = origin.info->compression;
        if (!method.empty() && imageio::CheckCompression(format.info, method, std::nullopt, &ignored))
            spec.compression = method;
    }
    return imageio::CreateImage(imageio::Target(path, formatPath), spec, error);
}

// What every write says first: the depth it writes, and the note when that loses bits.
std::optional<Depth> WriteDepth(const OutputFormat& format, const std::string& formatPath, const ImageOrigin& origin,
                                const WriteOptions& options, std::string* error) {
    const auto depth = OutputDepth(format, formatPath, origin.depth, options.depth, error);
    if (!depth) return std::nullopt;
    if (!options.depth && *depth == Depth::U8 && origin.depth != Depth::U8 && options.note)
        options.note(formatPath + ": " + format.info.title + " stores 8-bit samples, so the " +
                     DepthName(origin.depth) + " input is written as 8-bit (give --depth 8 to say so, or write .png, "
                     ".tif or .exr to keep every bit)");
    return depth;
}

}  // namespace

std::unique_ptr<imageio::ImageWriter> CreateImageWriter(const std::string& path, const std::string& formatPath,
                                                        const OutputFormat& format, int width, int height,
                                                        int channels, const ImageOrigin& origin,
                                                        const WriteOptions& options, std::string* error) {
    const auto depth = WriteDepth(format, formatPath, origin, options, error);
    if (!depth) return nullptr;
    return CreateWriter(path, formatPath, format, width, height, *depth, nullptr, channels, origin, options, error);
}

bool WriteImage(const std::string& path, const std::string& formatPath, const OutputFormat& format,
                const PixelSource& pixels, const ImageOrigin& origin, const WriteOptions& options, std::string* error) {
    const auto depth = WriteDepth(format, formatPath, origin, options, error);
    if (!depth) return false;
    StoredSamples* stored = WritesStored(format, origin, options) && pixels.channels >= 3 &&
                                    origin.stored->width == pixels.width && origin.stored->height == pixels.height
                                ? origin.stored.get()
                                : nullptr;
    StoredLayout layout;
    if (stored != nullptr) layout = LayoutFor(format, *stored, pixels.channels);
    const int channels = stored != nullptr ? static_cast<int>(layout.names.size()) : pixels.channels;

    auto out = CreateWriter(path, formatPath, format, pixels.width, pixels.height, *depth,
                            stored != nullptr ? &layout : nullptr, pixels.channels, origin, options, error);
    if (!out) return false;

    const std::size_t ystride = std::size_t(pixels.pixelStride) * std::size_t(pixels.width);  // samples
    // A band at a time, for the same reason as reading (see BandRows).
    // Samples from the input's own are written in the output's sample type, so the codec
    // converts nothing. Their bands are of about 4 MiB: the copy they come from goes as they are
    // made, so the scratch is what a frame's writing adds to the memory it holds.
    const bool halfOut = *depth == Depth::Half;
    const std::size_t outBytes = halfOut ? 2 : 4;
    const int band = stored != nullptr ? BandRows(pixels.width, pixels.height, 16, outBytes * std::size_t(channels),
                                                  std::size_t{4} << 20)
                                       : BandRows(pixels.width, pixels.height, 16);
    PageBuffer scratch;
    if (stored != nullptr) scratch = PageBuffer(std::size_t(band) * std::size_t(pixels.width) * std::size_t(channels) * outBytes);
    imageio::RowLayout from{imageio::SampleType::U16, {}, std::ptrdiff_t(pixels.pixelStride) * 2,
                            std::ptrdiff_t(ystride) * 2};
    for (int c = 0; c < pixels.channels; ++c) from.channels.push_back(c);
    imageio::RowLayout packed{halfOut ? imageio::SampleType::Half : imageio::SampleType::Float, {},
                              std::ptrdiff_t(outBytes) * channels, std::ptrdiff_t(outBytes) * channels * pixels.width};
    for (int c = 0; c < channels; ++c) packed.channels.push_back(c);
    bool wrote = true;
    for (int y = 0; wrote && y < pixels.height; y += band) {
        const int rows = std::min(band, pixels.height - y);
        const std::uint16_t* samples = pixels.samples + std::size_t(y) * ystride;
        if (stored == nullptr) {
            wrote = out->WriteRows(y, y + rows, samples, from);
            continue;
        }
        // The input's own samples, the alpha from the 16-bit samples. A sample neither scaled nor
        // changed in type is copied bit for bit.
        const bool halfIn = stored->depth == Depth::Half;
        const std::size_t inBytes = stored->SampleBytes(), inPixel = stored->Stride() * inBytes;
        std::byte* o = scratch.data();
        for (int r = 0; r < rows; ++r) {
            const std::byte* p = stored->Row(y + r);
            const std::uint16_t* row = samples + std::size_t(r) * ystride;
            for (int x = 0; x < pixels.width; ++x, p += inPixel) {
                const float a =
                    pixels.channels == 4 ? row[std::size_t(x) * std::size_t(pixels.pixelStride) + 3] / 65535.0f : 1.0f;
                for (int c = 0; c < channels; ++c, o += outBytes) {
                    const int fromChannel = layout.from[std::size_t(c)];
                    const bool scaled = options.premultiplied && layout.colour[std::size_t(c)];
                    if (fromChannel >= 0 && !scaled && halfIn == halfOut) {
                        std::memcpy(o, p + std::size_t(fromChannel) * inBytes, outBytes);
                        continue;
                    }
                    float v = fromChannel < 0 ? a : LoadSample(p + std::size_t(fromChannel) * inBytes, halfIn);
                    if (scaled) v *= a;
                    StoreSample(o, v, halfOut);
                }
            }
        }
        // The band is in the scratch now: what it came from can go before the encoder's turn.
        if (options.releaseStored) stored->ReleaseBefore(y + rows);
        wrote = out->WriteRows(y, y + rows, scratch.data(), packed);
    }
    if (!wrote || !out->Finish()) {
        *error = out->Error();
        return false;
    }
    out.reset();
    ReleaseScratch();
    return true;
}

void ReleaseCodecScratch() { ReleaseScratch(); }

}  // namespace tarnwick_engine
