#include "ImageFiles.h"

#include <Imath/half.h>
#include <OpenImageIO/imageio.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "CheckedOutputFile.h"
#include "Commands.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_cli {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

constexpr OIIO::stride_t kPixelBytes = sizeof(BMM_Color_64);

std::string Clean(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (message.empty()) return "unknown error";
    return message;
}

Depth DepthOf(const ImageSpec& spec) {
    switch (spec.format.basetype) {
        case TypeDesc::UINT8:
        case TypeDesc::INT8:
            return Depth::U8;
        case TypeDesc::UINT16:
        case TypeDesc::INT16:
        case TypeDesc::UINT32:
        case TypeDesc::INT32:
            return Depth::U16;
        case TypeDesc::HALF:
            return Depth::Half;
        default:
            return Depth::Float;
    }
}

TypeDesc TypeOf(Depth d) {
    switch (d) {
        case Depth::U8: return TypeDesc::UINT8;
        case Depth::U16: return TypeDesc::UINT16;
        case Depth::Half: return TypeDesc::HALF;
        case Depth::Float: return TypeDesc::FLOAT;
    }
    return TypeDesc::UINT16;
}

const char* DepthName(Depth d) {
    switch (d) {
        case Depth::U8: return "8-bit";
        case Depth::U16: return "16-bit";
        case Depth::Half: return "half";
        case Depth::Float: return "float";
    }
    return "?";
}

// Metadata that describes the input file's own encoding and must not be carried over.
bool IsEncodingAttribute(const std::string& name) {
    static const char* kDropped[] = {"compression", "oiio:BitsPerSample", "oiio:UnassociatedAlpha",
                                     "planarconfig", "tiff:PhotometricInterpretation",
                                     "tiff:RowsPerStrip", "tiff:Compression", "tiff:PlanarConfiguration",
                                     "png:compressionLevel", "png:filter", "jpeg:subsampling",
                                     "openexr:chunkCount", "openexr:dwaCompressionLevel",
                                     "oiio:subimages", "CompressionQuality"};
    for (const char* d : kDropped)
        if (name == d) return true;
    return false;
}

void SetCompression(ImageSpec& spec, const std::string& format, const std::optional<Compression>& asked) {
    const std::string name = asked ? asked->name : std::string();
    const int level = asked && asked->level ? *asked->level : -1;  // -1: the fast default
    auto levelOr = [&](int fallback) { return level >= 0 ? level : fallback; };
    if (format == "png") {
        // zlib's default level with adaptive filters is several times slower than level 1 with
        // the "sub" filter, for files barely smaller.
        spec.attribute("png:compressionLevel", levelOr(1));
        if (levelOr(1) <= 3) spec.attribute("png:filter", 16);
        return;
    }
    if (format == "jpeg") {
        spec.attribute("compression", "jpeg:" + std::to_string(levelOr(95)));
        return;
    }
    if (format == "tiff" || format == "openexr") {
        const std::string method = name.empty() ? "zip" : name;
        if (method == "zip" || method == "zips" || method == "dwaa" || method == "dwab") {
            const int l = levelOr(method.starts_with("dwa") ? 45 : 1);
            spec.attribute("compression", method + ":" + std::to_string(l));
        } else {
            spec.attribute("compression", method);
        }
        return;
    }
    if (!name.empty()) spec.attribute("compression", level >= 0 ? name + ":" + std::to_string(level) : name);
}

// Rows decoded per call. Asked for a whole image at once, the library decodes it into scratch
// memory of its own and then converts it into ours, which more than doubles a frame's
// footprint while it is read; bands of about 8 MiB keep the scratch small and the decoder's
// threads busy. A band holds whole strips or tiles, so none is decoded twice.
int BandRows(const ImageSpec& spec, std::size_t pixelBytes = kPixelBytes, std::size_t bandBytes = std::size_t{8} << 20) {
    const std::size_t kBandBytes = bandBytes;
    const std::size_t rowBytes = pixelBytes * std::size_t(spec.width);
    const int unit = spec.tile_height > 0 ? spec.tile_height
                                          : std::max(1, spec.get_int_attribute("tiff:RowsPerStrip", 32));
    const std::size_t rows = std::max<std::size_t>(1, kBandBytes / rowBytes);
    const std::size_t units = (rows + unit - 1) / unit;
    return static_cast<int>(std::min<std::size_t>(units * unit, std::size_t(spec.height)));
}

// The decoder's and encoder's threads leave their scratch in malloc arenas of their own; once
// a frame is read or written it is handed back, or it would add to the run's peak.
void ReleaseScratch() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

namespace {

std::size_t PageSize() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t WholePages(std::size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }

}  // namespace

PageBuffer::PageBuffer(std::size_t bytes) : size_(bytes), mapped_(WholePages(bytes)) {
    if (mapped_ == 0) return;
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::byte*>(p);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      dropped_(std::exchange(other.dropped_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        Reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        dropped_ = std::exchange(other.dropped_, 0);
    }
    return *this;
}

PageBuffer::~PageBuffer() { Reset(); }

void PageBuffer::Shrink(std::size_t bytes) {
    if (bytes >= size_) return;
    size_ = bytes;
    const std::size_t keep = WholePages(bytes);
    if (keep == 0) return Reset();
    if (keep <= dropped_) return Reset();
    if (keep < mapped_) {
        munmap(data_ + keep, mapped_ - keep);
        mapped_ = keep;
    }
}

void PageBuffer::DropFront(std::size_t bytes) {
    const std::size_t upTo = std::min(bytes / PageSize() * PageSize(), mapped_);
    if (upTo <= dropped_) return;
    if (upTo == mapped_) return Reset();
    munmap(data_ + dropped_, upTo - dropped_);
    dropped_ = upTo;
}

void PageBuffer::Reset() {
    if (data_ != nullptr && mapped_ > dropped_) munmap(data_ + dropped_, mapped_ - dropped_);
    data_ = nullptr;
    size_ = mapped_ = dropped_ = 0;
}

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
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    OIIO::attribute("exr_threads", jobs > 1 ? cores : std::min(cores, 8));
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

std::optional<LoadedImage> ReadImage(const std::string& path, std::string* error, const ReadOptions& options) {
    if (!CheckReadable(path, error)) return std::nullopt;
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);  // alpha as stored, never premultiplied
    auto in = ImageInput::open(path, &config);
    if (!in) {
        *error = path + ": cannot read: " + Clean(OIIO::geterror());
        return std::nullopt;
    }
    const ImageSpec& spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth != 1) {
        *error = path + ": not a flat 2-D image with pixels";
        return std::nullopt;
    }
    if (spec.width > kMaxImageSide || spec.height > kMaxImageSide) {
        *error = path + ": " + std::to_string(spec.width) + " x " + std::to_string(spec.height) +
                 " is too large; images may be at most 65535 pixels wide and tall";
        return std::nullopt;
    }
    auto bitmap = tarnhost::CreateBitmap(spec.width, spec.height);
    if (!bitmap) {
        *error = path + ": not enough memory for a " + std::to_string(spec.width) + " x " +
                 std::to_string(spec.height) + " image";
        return std::nullopt;
    }
    BMM_Color_64* px = tarnhost::Pixels(*bitmap);
    const std::size_t count = std::size_t(spec.width) * std::size_t(spec.height);
    const OIIO::stride_t rowBytes = kPixelBytes * spec.width;
    auto* base = reinterpret_cast<std::uint16_t*>(px);

    const int nc = spec.nchannels;
    int alpha = spec.alpha_channel;
    if (alpha < 0 && nc == 2) alpha = 1;  // grey and alpha
    if (alpha >= nc) alpha = -1;
    const int colour = nc >= 3 ? 3 : 1;   // channels that hold colour
    if (alpha >= 0 && alpha < colour) alpha = -1;

    // A band at a time, straight into the bitmap (see BandRows).
    const int band = BandRows(spec);
    auto readBand = [&](int y, int chBegin, int chEnd, TypeDesc type, void* at, OIIO::stride_t xstride,
                        OIIO::stride_t ystride) {
        const int y0 = spec.y + y, y1 = spec.y + std::min(spec.height, y + band);
        const bool ok = spec.tile_width > 0
                            ? in->read_tiles(0, 0, spec.x, spec.x + spec.width, y0, y1, spec.z, spec.z + 1, chBegin,
                                             chEnd, type, at, xstride, ystride)
                            : in->read_scanlines(0, 0, y0, y1, spec.z, chBegin, chEnd, type, at, xstride, ystride);
        if (!ok) *error = path + ": cannot decode: " + Clean(in->geterror());
        return ok;
    };
    const Depth depth = DepthOf(spec);
    std::shared_ptr<StoredSamples> stored;
    if (IsFloatDepth(depth)) {
        // Float samples are converted here rather than by the library, so the ones clamped to
        // 0..1 can be counted, and kept as they are when asked. A band is decoded in the file's
        // own sample type, and the kept channels are copied out of it bit for bit.
        const bool isHalf = depth == Depth::Half;
        const std::size_t sampleBytes = isHalf ? 2 : 4;
        if (options.keepStored) {
            stored = std::make_shared<StoredSamples>();
            stored->depth = isHalf ? Depth::Half : Depth::Float;
            stored->width = spec.width;
            stored->height = spec.height;
            stored->inputChannels = nc;
            stored->alpha = alpha;
            stored->names.assign(spec.channelnames.begin(), spec.channelnames.end());
            stored->names.resize(std::size_t(nc));
            for (int c = 0; c < nc; ++c)
                if (c != alpha && (options.keepExtra || c < colour)) stored->kept.push_back(c);
            stored->bandRows = band;
        }
        const std::size_t pixelBytes = sampleBytes * std::size_t(nc);
        // Without a copy to keep, one band of scratch serves every band. With one, each band is
        // decoded into memory of its own, which is then packed down in place to the kept channels
        // and trimmed to them: no scratch beside the copy.
        PageBuffer scratch;
        if (!stored) scratch = PageBuffer(std::size_t(band) * std::size_t(spec.width) * pixelBytes);
        std::uint64_t clamped = 0;
        for (int y = 0; y < spec.height; y += band) {
            const OIIO::stride_t xs = OIIO::stride_t(pixelBytes);
            const int rows = std::min(band, spec.height - y);
            const std::size_t n = std::size_t(rows) * std::size_t(spec.width);
            if (stored) scratch = PageBuffer(n * pixelBytes);
            if (!readBand(y, 0, nc, isHalf ? TypeDesc::HALF : TypeDesc::FLOAT, scratch.data(), xs, xs * spec.width))
                return std::nullopt;
            BMM_Color_64* q = px + std::size_t(y) * std::size_t(spec.width);
            const std::size_t g = colour == 3 ? sampleBytes : 0, b = colour == 3 ? 2 * sampleBytes : 0;
            const std::size_t a = std::size_t(std::max(alpha, 0)) * sampleBytes;
            for (std::size_t i = 0; i < n; ++i) {
                const std::byte* p = scratch.data() + i * pixelBytes;
                const float rv = LoadSample(p, isHalf), gv = LoadSample(p + g, isHalf), bv = LoadSample(p + b, isHalf);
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
        auto read = [&](int chBegin, int chEnd, std::uint16_t* into) {
            for (int y = 0; y < spec.height; y += band)
                if (!readBand(y, chBegin, chEnd, TypeDesc::UINT16, into + std::size_t(y) * std::size_t(spec.width) * 4,
                              kPixelBytes, rowBytes))
                    return false;
            return true;
        };
        if (alpha == colour && colour == 3) {
            if (!read(0, 4, base)) return std::nullopt;
        } else {
            if (!read(0, colour, base)) return std::nullopt;
            if (alpha >= 0 && !read(alpha, alpha + 1, base + 3)) return std::nullopt;
        }
        if (colour == 1 || alpha < 0) {
            const bool grey = colour == 1, opaque = alpha < 0;
            for (std::size_t i = 0; i < count; ++i) {
                if (grey) px[i].g = px[i].b = px[i].r;
                if (opaque) px[i].a = 0xFFFF;
            }
        }
    }

    LoadedImage image;
    image.bitmap = std::move(bitmap);
    image.origin.spec = std::make_shared<ImageSpec>(spec);
    image.origin.depth = depth;
    image.origin.hadAlpha = alpha >= 0;
    image.origin.channels = nc;
    image.origin.formatName = in->format_name();
    image.origin.stored = std::move(stored);
    in.reset();
    ReleaseScratch();
    return image;
}

namespace {

// The formats tarnwick can write: every writer that writes through a file proxy (see
// WriteImage), and TIFF. name -> extensions.
const std::map<std::string, std::vector<std::string>>& WritableFormats() {
    static const auto formats = [] {
        std::map<std::string, std::vector<std::string>> found;
        for (const auto& [name, extensions] : OIIO::get_extension_map()) {
            auto out = ImageOutput::create(name);
            if (!out) {
                (void)OIIO::geterror();
                continue;
            }
            if (name == "tiff" || out->supports("ioproxy")) found[name] = extensions;
        }
        return found;
    }();
    return formats;
}

std::string WritableExtensions() {
    std::vector<std::string> all;
    for (const auto& [name, extensions] : WritableFormats())
        for (const auto& e : extensions) all.push_back("." + e);
    std::sort(all.begin(), all.end());
    std::string text;
    for (const auto& e : all) text += (text.empty() ? "" : ", ") + e;
    return text;
}

}  // namespace

std::optional<OutputFormat> FindOutputFormat(const std::string& path, std::string* error) {
    auto out = ImageOutput::create(path);
    if (!out) (void)OIIO::geterror();
    if (!out || !WritableFormats().count(out->format_name())) {
        *error = path + ": no image format writes files named like this; tarnwick writes " + WritableExtensions();
        return std::nullopt;
    }
    return OutputFormat{out->format_name(), out->supports("alpha") != 0};
}

std::optional<Depth> OutputDepth(const OutputFormat& format, const std::string& path, Depth inputDepth,
                                 std::optional<Depth> asked, std::string* error) {
    const std::string& f = format.name;
    const Depth d = asked.value_or(inputDepth);
    auto refuse = [&](const char* stores) -> std::optional<Depth> {
        *error = path + ": --depth " + std::string(DepthName(d)) + " cannot be written in this format (it stores " +
                 stores + ")";
        return std::nullopt;
    };
    if (f == "jpeg") {
        if (asked && *asked != Depth::U8) return refuse("8-bit only");
        return Depth::U8;
    }
    if (f == "png") {
        if (d == Depth::U8 || d == Depth::U16) return d;
        if (asked) return refuse("8 or 16-bit");
        return Depth::U16;
    }
    if (f == "openexr") {
        if (d == Depth::Half || d == Depth::Float) return d;
        if (asked) return refuse("half or float");
        // Half keeps every 8-bit value exactly; 16-bit values need float.
        return d == Depth::U8 ? Depth::Half : Depth::Float;
    }
    return d;
}

bool CheckCompression(const OutputFormat& format, const std::string& path, const Compression& c, std::string* error) {
    const std::string& f = format.name;
    auto refuse = [&](const std::string& why) {
        *error = path + ": --compression: " + why;
        return false;
    };
    auto levelWithin = [&](int low, int high) {
        return !c.level || (*c.level >= low && *c.level <= high);
    };
    if (f == "png") {
        if (!c.name.empty() && c.name != "zip") return refuse("PNG files are always zip-compressed; give a level 0..9");
        if (!levelWithin(0, 9)) return refuse("PNG levels are 0..9");
    } else if (f == "jpeg") {
        if (!c.name.empty() && c.name != "jpeg") return refuse("JPEG files take a quality 1..100");
        if (!levelWithin(1, 100)) return refuse("JPEG quality is 1..100");
    } else if (f == "tiff") {
        static const char* kTiff[] = {"", "none", "zip", "lzw", "packbits"};
        if (std::find(std::begin(kTiff), std::end(kTiff), c.name) == std::end(kTiff))
            return refuse("TIFF methods are none, zip, lzw and packbits");
        if (!levelWithin(1, 9)) return refuse("zip levels are 1..9");
    } else if (f == "openexr") {
        static const char* kExr[] = {"", "none", "zip", "zips", "rle", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
        if (std::find(std::begin(kExr), std::end(kExr), c.name) == std::end(kExr))
            return refuse("OpenEXR methods are none, zip, zips, rle, piz, pxr24, b44, b44a, dwaa and dwab");
        const bool dwa = c.name.starts_with("dwa");
        if (!dwa && !levelWithin(1, 9)) return refuse("zip levels are 1..9");
    }
    return true;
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

bool WriteImage(const std::string& path, const std::string& formatPath, const OutputFormat& format,
                const PixelSource& pixels, const ImageOrigin& origin, const WriteOptions& options, std::string* error) {
    auto out = ImageOutput::create(formatPath);
    if (!out) {
        *error = formatPath + ": cannot write this format: " + Clean(OIIO::geterror());
        return false;
    }
    const auto depth = OutputDepth(format, formatPath, origin.depth, options.depth, error);
    if (!depth) return false;
    StoredSamples* stored = WritesStored(format, origin, options) && pixels.channels >= 3 &&
                                    origin.stored->width == pixels.width && origin.stored->height == pixels.height
                                ? origin.stored.get()
                                : nullptr;
    StoredLayout layout;
    if (stored != nullptr) layout = LayoutFor(format, *stored, pixels.channels);
    const int channels = stored != nullptr ? static_cast<int>(layout.names.size()) : pixels.channels;

    ImageSpec spec(pixels.width, pixels.height, channels, TypeOf(*depth));
    if (const auto* in = static_cast<const ImageSpec*>(origin.spec.get())) {
        spec.x = in->x;
        spec.y = in->y;
        spec.full_x = in->full_x;
        spec.full_y = in->full_y;
        spec.full_width = in->full_width;
        spec.full_height = in->full_height;
        for (const auto& attr : in->extra_attribs)
            if (!IsEncodingAttribute(attr.name().string())) spec.extra_attribs.push_back(attr);
        if (in->width != pixels.width || in->height != pixels.height) {
            spec.full_x = spec.full_y = 0;
            spec.full_width = pixels.width;
            spec.full_height = pixels.height;
        }
    }
    spec.attribute("Software", std::string("tarnwick ") + kTarnwickVersion);
    if (stored != nullptr) {
        spec.channelnames = layout.names;
        spec.alpha_channel = layout.alpha;
        spec.z_channel = -1;
    } else if (pixels.channels == 1) {
        spec.channelnames = {"Y"};
        spec.alpha_channel = -1;
    } else if (pixels.channels == 3) {
        spec.channelnames = {"R", "G", "B"};
        spec.alpha_channel = -1;
    } else {
        spec.channelnames = {"R", "G", "B", "A"};
        spec.alpha_channel = 3;
    }
    if (spec.alpha_channel >= 0 && !options.premultiplied) spec.attribute("oiio:UnassociatedAlpha", 1);
    SetCompression(spec, format.name, options.compression);

    // The writer goes through a file that notices failed writes (see CheckedOutputFile.h). TIFF
    // is left to the TIFF library, which checks every write itself and writes some files wrongly
    // through a proxy (a directory of metadata before the image's).
    std::optional<CheckedOutputFile> file;
    if (format.name != "tiff") {
        file.emplace(path);
        if (!file->Failure().empty()) {
            *error = formatPath + ": cannot write: " + file->Failure();
            return false;
        }
        if (!out->supports("ioproxy") || !out->set_ioproxy(&*file)) {
            *error = formatPath + ": cannot write this format through a checked file";
            return false;
        }
    }
    if (!out->open(path, spec)) {
        *error = formatPath + ": cannot write: " + Clean(out->geterror());
        return false;
    }
    const OIIO::stride_t xstride = OIIO::stride_t(pixels.pixelStride) * 2;
    const OIIO::stride_t ystride = xstride * pixels.width;
    // A band at a time, for the same reason as reading (see BandRows).
    // Samples from the input's own are written in the output's sample type, so the library
    // converts nothing and keeps no band of its own for them. Their bands are of about 4 MiB:
    // the copy they come from goes as they are made, so the scratch is what a frame's writing
    // adds to the memory it holds.
    const bool halfOut = *depth == Depth::Half;
    const std::size_t outBytes = halfOut ? 2 : 4;
    const int band = stored != nullptr ? BandRows(spec, outBytes * std::size_t(channels), std::size_t{4} << 20)
                                       : BandRows(spec);
    PageBuffer scratch;
    if (stored != nullptr) scratch = PageBuffer(std::size_t(band) * std::size_t(pixels.width) * std::size_t(channels) * outBytes);
    bool wrote = true;
    for (int y = 0; wrote && y < pixels.height; y += band) {
        const int rows = std::min(band, pixels.height - y);
        const std::uint16_t* samples = pixels.samples + std::size_t(y) * std::size_t(ystride / 2);
        if (stored == nullptr) {
            wrote = out->write_scanlines(spec.y + y, spec.y + y + rows, spec.z, TypeDesc::UINT16, samples, xstride,
                                         ystride);
            continue;
        }
        // The input's own samples, the alpha from the 16-bit samples. A sample neither scaled nor
        // changed in type is copied bit for bit.
        const bool halfIn = stored->depth == Depth::Half;
        const std::size_t inBytes = stored->SampleBytes(), inPixel = stored->Stride() * inBytes;
        std::byte* o = scratch.data();
        for (int r = 0; r < rows; ++r) {
            const std::byte* p = stored->Row(y + r);
            const std::uint16_t* row = samples + std::size_t(r) * std::size_t(ystride / 2);
            for (int x = 0; x < pixels.width; ++x, p += inPixel) {
                const float a =
                    pixels.channels == 4 ? row[std::size_t(x) * std::size_t(pixels.pixelStride) + 3] / 65535.0f : 1.0f;
                for (int c = 0; c < channels; ++c, o += outBytes) {
                    const int from = layout.from[std::size_t(c)];
                    const bool scaled = options.premultiplied && layout.colour[std::size_t(c)];
                    if (from >= 0 && !scaled && halfIn == halfOut) {
                        std::memcpy(o, p + std::size_t(from) * inBytes, outBytes);
                        continue;
                    }
                    float v = from < 0 ? a : LoadSample(p + std::size_t(from) * inBytes, halfIn);
                    if (scaled) v *= a;
                    StoreSample(o, v, halfOut);
                }
            }
        }
        // The band is in the scratch now: what it came from can go before the encoder's turn.
        if (options.releaseStored) stored->ReleaseBefore(y + rows);
        wrote = out->write_scanlines(spec.y + y, spec.y + y + rows, spec.z, halfOut ? TypeDesc::HALF : TypeDesc::FLOAT,
                                     scratch.data());
    }
    const bool closed = out->close();
    if (file) {
        file->close();
        if (!file->Failure().empty()) {
            *error = formatPath + ": cannot write: " + file->Failure() + " (is the disk full?)";
            return false;
        }
    }
    if (!wrote || !closed) {
        *error = formatPath + ": cannot write: " + Clean(out->geterror());
        return false;
    }
    out.reset();
    ReleaseScratch();
    return true;
}

}  // namespace tarnwick_cli
