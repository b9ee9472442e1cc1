// OpenEXR through the OpenEXR library: half, float and uint channels, scanline and tiled files,
// data windows apart from the display window, every compression, every channel and layer with
// its name. Reading fills the caller's rows through the library's own slices where the caller
// takes half or float; writing keeps every header attribute of an OpenEXR input.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfIntAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfDoubleAttribute.h>
#include <ImfThreading.h>
#include <ImfTileDescriptionAttribute.h>
#include <ImfPartType.h>
#include <ImfVersion.h>

#include <algorithm>
#include <mutex>
#include <cstring>
#include <exception>

#include "Codecs.h"
#include "ExrDeclaredSize.h"
#include "OutputFile.h"
#include "Samples.h"

namespace imageio::detail {
namespace {

// OpenEXR names of the common attributes that have one.
const struct {
    const char* exr;
    const char* name;
} kNames[] = {{"owner", "Copyright"}, {"comments", "ImageDescription"}, {"capDate", "DateTime"}};

std::string CommonName(const std::string& exr) {
    for (const auto& n : kNames)
        if (exr == n.exr) return n.name;
    return exr;
}
std::string ExrName(const std::string& name) {
    for (const auto& n : kNames)
        if (name == n.name) return n.exr;
    return name;
}

// Attributes that describe a file's layout, made anew for each file written.
bool IsStructural(const std::string& n) {
    // The comparison is exact and case-sensitive. Describe keeps these names out of the metadata,
    // and Start skips them both in the copied header and in the attributes, because it sets the
    // layout from the WriteSpec.
    static const char* kStructural[] = {"channels", "compression", "dataWindow", "displayWindow", "lineOrder",
                                        "tiles", "type", "chunkCount", "name", "version", "maxSamplesPerPixel",
                                        "dwaCompressionLevel", "zipCompressionLevel"};
    for (const char* s : kStructural)
        if (n == s) return true;
    return false;
}

// Sort key of a channel within its layer. Everything unknown shares rank 4 and so keeps the file's
// order behind the colours. Describe also takes rank 3 as the sign of an alpha channel, so the
// numbers cannot be changed here alone.
int Rank(const std::string& base) {
    if (base == "R" || base == "r" || base == "Y" || base == "y") return 0;
    if (base == "G" || base == "g") return 1;
    if (base == "B" || base == "b") return 2;
    if (base == "A" || base == "a") return 3;
    return 4;
}

// The thread count asked for is given to OpenEXR when the first OpenEXR file is opened or
// started, so a run that meets none never starts the library's threads.
struct ThreadCount {
    std::mutex mutex;
    int wanted = -1;  // -1: never asked; OpenEXR keeps its own
    // The count last handed to OpenEXR. ApplyThreads compares it with the wanted one, so opening
    // many files with the same setting does not set up the global thread pool again each time.
    int applied = -1;
};
ThreadCount g_threads;

void ApplyThreads() {
    std::lock_guard<std::mutex> lock(g_threads.mutex);
    if (g_threads.wanted < 0 || g_threads.wanted == g_threads.applied) return;
    Imf::setGlobalThreadCount(g_threads.wanted);
    g_threads.applied = g_threads.wanted;
}

class ExrReader final : public ImageReader {
public:
    static OpenResult Open(const std::string& path, std::string* error) {
        OpenResult r;
        auto self = std::make_unique<ExrReader>();
        self->path_ = path;
        if (!ExrDeclaresWhatItHolds(path, error)) return r;
        try {
            self->file_ = std::make_unique<Imf::InputFile>(path.c_str());
        } catch (const std::exception& e) {
            *error = path + ": cannot read: " + e.what();
            return r;
        }
        try {
            if (!self->Describe(error, &r.unsupported)) return r;
        } catch (const std::exception& e) {
            *error = path + ": cannot read: " + e.what();
            return r;
        }
        r.reader = std::move(self);
        return r;
    }

    const ImageInfo& Info() const override { return info_; }

    // Rows count from 0 at the top of the data window, and y1 is exclusive. Errors stick: once
    // error_ is set, by a bad range or a failed decode, later calls return false at once.
    bool ReadRows(int y0, int y1, void* into, const RowLayout& layout) override {
        if (!error_.empty()) return false;
        if (!CheckLayout(layout, info_.channels, path_, &error_)) return false;
        if (y0 < 0 || y1 > info_.height || y1 < y0) {
            error_ = path_ + ": rows outside the image";
            return false;
        }
        if (y0 == y1) return true;
        try {
            const Imath::Box2i& dw = file_->header().dataWindow();
            const int rows = y1 - y0;
            Imf::FrameBuffer fb;
            // Direct means that OpenEXR fills the caller's buffer itself, converting between half,
            // float and uint where needed. A frame buffer holds one slice per channel name, so a
            // layout such as {0, 0, 0}, which spreads one grey channel over three, has to go
            // through the scratch rows. Negative entries may repeat, since each gets a name of its
            // own below.
            bool direct = IsFloat(layout.type);
            std::vector<int> seen;
            for (int c : layout.channels) {
                if (c >= 0 && std::find(seen.begin(), seen.end(), c) != seen.end()) direct = false;
                seen.push_back(c);
            }
            // OpenEXR addresses pixels by their absolute coordinates. The window tells Slice::Make
            // which pixel the buffer's first byte stands for: with a data window starting at y =
            // 100 and y0 = 10, that is row 110.
            const Imath::V2i origin(dw.min.x, dw.min.y + y0);
            const Imath::Box2i window(origin, Imath::V2i(dw.max.x, dw.min.y + y1 - 1));
            if (direct) {
                const Imf::PixelType type = layout.type == SampleType::Half ? Imf::HALF : Imf::FLOAT;
                const std::size_t bytes = SampleBytes(layout.type);
                for (std::size_t i = 0; i < layout.channels.size(); ++i) {
                    const int c = layout.channels[i];
                    // A negative entry asks for an opaque value. OpenEXR fills a slice whose name
                    // matches no channel of the file with the slice's fill value, here 1.0. The
                    // control character keeps the name apart from ordinary channel names, and the
                    // index keeps several such slices apart from each other.
                    const std::string name = c >= 0 ? names_[std::size_t(c)] : "\x01opaque" + std::to_string(i);
                    fb.insert(name, Imf::Slice::Make(type, static_cast<char*>(into) + i * bytes, window,
                                                     std::size_t(layout.pixelStride), std::size_t(layout.rowStride), 1, 1,
                                                     1.0));
                }
                file_->setFrameBuffer(fb);
                // Both bounds of readPixels are inclusive, hence the - 1.
                file_->readPixels(dw.min.y + y0, dw.min.y + y1 - 1);
                return true;
            }
            // Integers, or a channel asked for twice: the file's own samples first, then converted.
            const std::size_t bytes = SampleBytes(info_.type);
            // The scratch rows are interleaved in the order of names_, all channels in the one
            // type of info_, which is the shape UnpackRow is told to expect. Two half channels
            // over 100 pixels make 4 bytes a pixel and 400 a row.
            const std::size_t pixel = bytes * std::size_t(info_.channels);
            const std::size_t rowBytes = pixel * std::size_t(info_.width);
            scratch_.resize(rowBytes * std::size_t(rows));
            const Imf::PixelType type = info_.type == SampleType::Half ? Imf::HALF : Imf::FLOAT;
            for (int c = 0; c < info_.channels; ++c)
                fb.insert(names_[std::size_t(c)],
                          Imf::Slice::Make(type, scratch_.data() + std::size_t(c) * bytes, window, pixel, rowBytes));
            file_->setFrameBuffer(fb);
            file_->readPixels(dw.min.y + y0, dw.min.y + y1 - 1);
            auto* out = static_cast<std::byte*>(into);
            for (int r = 0; r < rows; ++r, out += layout.rowStride)
                UnpackRow(scratch_.data() + std::size_t(r) * rowBytes, info_.type, info_.channels, info_.width, out, layout);
            return true;
        } catch (const std::exception& e) {
            error_ = path_ + ": cannot decode: " + e.what();
            return false;
        }
    }

private:
    bool Describe(std::string* error, bool* unsupported) {
        const Imf::Header& h = file_->header();
        // Deep files hold a varying number of samples per pixel, which rows of a fixed pixel
        // stride cannot express.
        if (h.hasType() && Imf::isDeepData(h.type())) {
            *unsupported = true;
            *error = "deep data";
            return false;
        }
        const Imath::Box2i dw = h.dataWindow(), disp = h.displayWindow();
        // Computed in long long because the span of two ints can exceed an int: from -2000000000
        // to 2000000000 it is 4000000001, which the next check refuses. The + 1 is there because
        // both ends of a window belong to it.
        const long long w = (long long)dw.max.x - dw.min.x + 1, hgt = (long long)dw.max.y - dw.min.y + 1;
        if (w <= 0 || hgt <= 0 || w > 0x7FFFFFFF || hgt > 0x7FFFFFFF) {
            *error = path_ + ": not a flat 2-D image with pixels";
            return false;
        }
        // Channels as files list them (by name), then R, G, B, A first within each layer, the
        // layer without a name first.
        struct Ch {
            std::string name, layer;
            int rank, order;
        };
        std::vector<Ch> chans;
        bool anyFloat = false;
        int order = 0;
        for (auto it = h.channels().begin(); it != h.channels().end(); ++it, ++order) {
            const std::string n = it.name();
            // The layer is everything before the last dot: "diffuse.left.R" has layer
            // "diffuse.left" and base "R", while a plain "R" has the empty layer.
            const auto dot = n.find_last_of('.');
            const std::string layer = dot == std::string::npos ? "" : n.substr(0, dot);
            const std::string base = dot == std::string::npos ? n : n.substr(dot + 1);
            chans.push_back({n, layer, Rank(base), order});
            // One channel that is not half makes the whole image float, as info_ has a single
            // sample type. Uint channels are therefore delivered as floats, which hold whole
            // numbers exactly up to 16777216.
            if (it.channel().type != Imf::HALF) anyFloat = true;
            if (it.channel().xSampling != 1 || it.channel().ySampling != 1) {
                *unsupported = true;
                *error = "subsampled channel " + n;
                return false;
            }
        }
        if (chans.empty()) {
            *error = path_ + ": not a flat 2-D image with pixels (no channels)";
            return false;
        }
        std::vector<std::string> layers;
        for (const auto& c : chans)
            if (std::find(layers.begin(), layers.end(), c.layer) == layers.end()) layers.push_back(c.layer);
        // The comparison ranks nothing but empty before non-empty, so the stable sort moves the
        // unnamed layer to the front and leaves the others in order of first appearance.
        std::stable_sort(layers.begin(), layers.end(), [](const std::string& a, const std::string& b) {
            return a.empty() && !b.empty();
        });
        // Compares layer, then rank, then file order. A file listing A, B, G, R, Z, spec.B,
        // spec.G, spec.R comes out as R, G, B, A, Z, spec.R, spec.G, spec.B.
        std::stable_sort(chans.begin(), chans.end(), [&](const Ch& a, const Ch& b) {
            const auto la = std::find(layers.begin(), layers.end(), a.layer) - layers.begin();
            const auto lb = std::find(layers.begin(), layers.end(), b.layer) - layers.begin();
            if (la != lb) return la < lb;
            if (a.rank != b.rank) return a.rank < b.rank;
            return a.order < b.order;
        });
        info_.format = "openexr";
        info_.width = int(w);
        info_.height = int(hgt);
        info_.channels = int(chans.size());
        info_.type = anyFloat ? SampleType::Float : SampleType::Half;
        for (const auto& c : chans) {
            // The index a RowLayout gives for a channel is its position in this sorted list.
            // ReadRows looks the file's name up here, so names_ and info_.channelNames must keep
            // the same order.
            names_.push_back(c.name);
            info_.channelNames.push_back(c.name);
        }
        // Alpha has to lie in the same layer as the first channel. With R, G, B and spec.A no
        // alpha is recorded, since spec.A belongs to another layer.
        for (int c = 0; c < info_.channels; ++c) {
            if (chans[std::size_t(c)].rank == 3 && chans[std::size_t(c)].layer == chans[0].layer) {
                info_.alphaChannel = c;
                break;
            }
        }
        info_.associatedAlpha = true;  // OpenEXR's convention
        // The data window says where the stored pixels lie, the display window how large the full
        // picture is. A crop from (100, 50) to (199, 149) in a 1920 by 1080 display gives x = 100,
        // y = 50, width 100 and fullWidth 1920.
        info_.x = dw.min.x;
        info_.y = dw.min.y;
        info_.fullX = disp.min.x;
        info_.fullY = disp.min.y;
        info_.fullWidth = disp.max.x - disp.min.x + 1;
        info_.fullHeight = disp.max.y - disp.min.y + 1;
        // Indexed by the library's Compression value, so the order must follow that enumeration. A
        // method beyond the table leaves the name unset. CompressionOf maps the same names back.
        static const char* kMethods[] = {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
        if (int(h.compression()) >= 0 && int(h.compression()) < 10) info_.compression = kMethods[int(h.compression())];
        if (h.hasTileDescription()) {
            info_.rowsPerChunk = int(h.tileDescription().ySize);
        } else {
            // Rows that OpenEXR compresses together as one block of a scanline file. The default
            // covers none, rle and zips, which store each row by itself.
            switch (h.compression()) {
                case Imf::ZIP_COMPRESSION: case Imf::PXR24_COMPRESSION: info_.rowsPerChunk = 16; break;
                case Imf::PIZ_COMPRESSION: case Imf::B44_COMPRESSION: case Imf::B44A_COMPRESSION:
                case Imf::DWAA_COMPRESSION: info_.rowsPerChunk = 32; break;
                case Imf::DWAB_COMPRESSION: info_.rowsPerChunk = 256; break;
                default: info_.rowsPerChunk = 1; break;
            }
        }
        Metadata& m = info_.metadata;
        // Texts and single numbers become attributes. Other types, such as matrices or
        // chromaticities, have no counterpart there and travel in the header copy stored in
        // m.native below.
        for (auto it = h.begin(); it != h.end(); ++it) {
            const std::string n = it.name();
            if (IsStructural(n)) continue;
            const Imf::Attribute& a = it.attribute();
            if (const auto* s = dynamic_cast<const Imf::StringAttribute*>(&a)) m.Set(CommonName(n), s->value());
            else if (const auto* i = dynamic_cast<const Imf::IntAttribute*>(&a)) m.Set(n, std::int64_t(i->value()));
            else if (const auto* f = dynamic_cast<const Imf::FloatAttribute*>(&a)) m.Set(n, double(f->value()));
            else if (const auto* d = dynamic_cast<const Imf::DoubleAttribute*>(&a)) m.Set(n, d->value());
        }
        // OpenEXR stores the horizontal density in pixels per inch and derives the vertical one
        // from the pixel aspect ratio: 300 with a ratio of 2 gives 600. A file that carries its
        // own XResolution attribute keeps it.
        if (Imf::hasXDensity(h) && m.Find("XResolution") == nullptr) {
            m.Set("XResolution", double(Imf::xDensity(h)));
            m.Set("YResolution", double(Imf::xDensity(h)) * h.pixelAspectRatio());
            m.Set("ResolutionUnit", std::string("in"));
        }
        m.nativeFormat = "openexr";
        // A full copy, so it outlives this reader and its file. Start casts it back on the
        // strength of nativeFormat, so the two must be set together.
        m.native = std::make_shared<Imf::Header>(h);
        return true;
    }

    std::string path_;
    std::unique_ptr<Imf::InputFile> file_;
    ImageInfo info_;
    std::vector<std::string> names_;
    std::vector<char> scratch_;
};

// OpenEXR's output stream onto an OutputFile.
class Stream final : public Imf::OStream {
public:
    // Keeps a reference to the OutputFile, which must outlive the stream.
    Stream(OutputFile& f, const std::string& name) : Imf::OStream(name.c_str()), f_(f) {}
    void write(const char c[], int n) override { f_.Write(c, std::size_t(n)); }
    uint64_t tellp() override { return f_.Tell(); }
    // The library comes back to the front of the file to fill in the offsets table after the
    // pixels, so the position must be able to move backwards.
    void seekp(uint64_t pos) override { f_.Seek(pos); }

private:
    OutputFile& f_;
};

// A name not listed here, the empty one included, gives zip.
Imf::Compression CompressionOf(const std::string& m) {
    if (m == "none") return Imf::NO_COMPRESSION;
    if (m == "rle") return Imf::RLE_COMPRESSION;
    if (m == "zips") return Imf::ZIPS_COMPRESSION;
    if (m == "piz") return Imf::PIZ_COMPRESSION;
    if (m == "pxr24") return Imf::PXR24_COMPRESSION;
    if (m == "b44") return Imf::B44_COMPRESSION;
    if (m == "b44a") return Imf::B44A_COMPRESSION;
    if (m == "dwaa") return Imf::DWAA_COMPRESSION;
    if (m == "dwab") return Imf::DWAB_COMPRESSION;
    return Imf::ZIP_COMPRESSION;
}

class ExrWriter final : public ImageWriter {
public:
    bool Start(const Target& target, const WriteSpec& spec, std::string* error) {
        name_ = target.Name();
        spec_ = spec;
        if (!IsFloat(spec.type)) {
            *error = name_ + ": OpenEXR files hold half or float samples";
            return false;
        }
        if (!file_.Open(target, error)) return false;
        try {
            const Imath::Box2i data(Imath::V2i(spec.x, spec.y), Imath::V2i(spec.x + spec.width - 1, spec.y + spec.height - 1));
            // Without a full size the display window equals the data window. Windows include their
            // last pixel: a width of 100 at x = 10 spans 10 to 109.
            const Imath::Box2i display = spec.fullWidth > 0 && spec.fullHeight > 0
                                             ? Imath::Box2i(Imath::V2i(spec.fullX, spec.fullY),
                                                            Imath::V2i(spec.fullX + spec.fullWidth - 1, spec.fullY + spec.fullHeight - 1))
                                             : data;
            Imf::Header h(display, data);
            const Metadata& m = spec.metadata;
            // The input's header goes in first and the attributes after it, so a value changed in
            // the metadata replaces the copied one. An attribute whose type differs from the one
            // already in the header makes insert throw, and Start then fails with that message.
            if (m.nativeFormat == "openexr" && m.native) {
                const auto& from = *static_cast<const Imf::Header*>(m.native.get());
                for (auto it = from.begin(); it != from.end(); ++it)
                    if (!IsStructural(it.name())) h.insert(it.name(), it.attribute());
            }
            for (const auto& a : m.attributes) {
                const std::string n = ExrName(a.name);
                if (IsStructural(n) || a.name == "XResolution" || a.name == "YResolution" || a.name == "ResolutionUnit") continue;
                if (const auto* s = std::get_if<std::string>(&a.value)) h.insert(n, Imf::StringAttribute(*s));
                else if (const auto* i = std::get_if<std::int64_t>(&a.value)) h.insert(n, Imf::IntAttribute(int(*i)));
                else if (const auto* d = std::get_if<double>(&a.value)) {
                    // Keep a float attribute a float: replacing its type would throw.
                    if (dynamic_cast<const Imf::DoubleAttribute*>(h.findTypedAttribute<Imf::DoubleAttribute>(n)))
                        h.insert(n, Imf::DoubleAttribute(*d));
                    else
                        h.insert(n, Imf::FloatAttribute(float(*d)));
                }
            }
            // A density that came with the copied header stays. Otherwise XResolution is turned
            // into pixels per inch, so 100 per cm is stored as 254. With the unit "none" there is
            // no physical size, and no density is written.
            if (!Imf::hasXDensity(h)) {
                const auto xres = m.FindNumber("XResolution");
                const std::string* unit = m.FindText("ResolutionUnit");
                if (xres && *xres > 0 && !(unit && *unit == "none"))
                    Imf::addXDensity(h, float(unit && *unit == "cm" ? *xres * 2.54 : *xres));
            }
            h.compression() = CompressionOf(spec.compression);
            // The same level field means different things by method: for zip and zips it is the
            // deflate effort and loses nothing, for dwaa and dwab a higher value discards more
            // detail.
            if (h.compression() == Imf::ZIP_COMPRESSION || h.compression() == Imf::ZIPS_COMPRESSION)
                h.zipCompressionLevel() = spec.level.value_or(1);
            if ((h.compression() == Imf::DWAA_COMPRESSION || h.compression() == Imf::DWAB_COMPRESSION))
                h.dwaCompressionLevel() = float(spec.level.value_or(45));
            const Imf::PixelType type = spec.type == SampleType::Half ? Imf::HALF : Imf::FLOAT;
            for (const auto& n : spec.channelNames) h.channels().insert(n, Imf::Channel(type));
            // Inserting a name a second time replaces the first channel, so repeats show up as a
            // shortfall: R, G, G leaves 2 channels where 3 were asked for.
            int count = 0;
            for (auto it = h.channels().begin(); it != h.channels().end(); ++it) ++count;
            if (count != spec.Channels()) {
                *error = name_ + ": cannot write: channel names repeat";
                return false;
            }
            stream_ = std::make_unique<Stream>(file_, name_);
            out_ = std::make_unique<Imf::OutputFile>(*stream_, h, Imf::globalThreadCount());
        } catch (const std::exception& e) {
            *error = name_ + ": cannot write: " + e.what();
            return false;
        }
        return true;
    }

    // Rows must arrive in order and without gaps, starting at 0, because next_ is the one row
    // accepted next. Entry c of the layout says where in the caller's pixel the file's channel c
    // is found. After a failure every later call is refused.
    bool WriteRows(int y0, int y1, const void* from, const RowLayout& layout) override {
        if (!error_.empty()) return false;
        if (y0 != next_ || y1 > spec_.height || y1 < y0 || int(layout.channels.size()) != spec_.Channels()) {
            error_ = name_ + ": cannot write: rows out of order or of the wrong shape";
            return false;
        }
        if (y0 == y1) return true;
        try {
            const Imath::Box2i window(Imath::V2i(spec_.x, spec_.y + y0), Imath::V2i(spec_.x + spec_.width - 1, spec_.y + y1 - 1));
            Imf::FrameBuffer fb;
            // A source channel used twice is fine here, unlike in reading: slices are keyed by the
            // file's channel names, and two of them may read the same memory. A negative entry has
            // no source sample, so it goes through PackRow.
            const bool direct = layout.type == spec_.type &&
                                std::none_of(layout.channels.begin(), layout.channels.end(), [](int c) { return c < 0; });
            const Imf::PixelType type = spec_.type == SampleType::Half ? Imf::HALF : Imf::FLOAT;
            if (direct) {
                const std::size_t bytes = SampleBytes(layout.type);
                for (int c = 0; c < spec_.Channels(); ++c)
                    fb.insert(spec_.channelNames[std::size_t(c)],
                              Imf::Slice::Make(type, static_cast<const char*>(from) + std::size_t(layout.channels[std::size_t(c)]) * bytes,
                                               window, std::size_t(layout.pixelStride), std::size_t(layout.rowStride)));
            } else {
                const std::size_t bytes = SampleBytes(spec_.type), pixel = bytes * std::size_t(spec_.Channels());
                const std::size_t rowBytes = pixel * std::size_t(spec_.width);
                scratch_.resize(rowBytes * std::size_t(y1 - y0));
                const auto* in = static_cast<const std::byte*>(from);
                for (int r = 0; r < y1 - y0; ++r, in += layout.rowStride)
                    PackRow(in, layout, spec_.width, scratch_.data() + std::size_t(r) * rowBytes, spec_.type, spec_.Channels());
                for (int c = 0; c < spec_.Channels(); ++c)
                    fb.insert(spec_.channelNames[std::size_t(c)],
                              Imf::Slice::Make(type, scratch_.data() + std::size_t(c) * bytes, window, pixel, rowBytes));
            }
            // Set anew for each call, since the slices point into this call's buffer. writePixels
            // takes a number of rows and carries on from where the previous call ended.
            out_->setFrameBuffer(fb);
            out_->writePixels(y1 - y0);
        } catch (const std::exception& e) {
            return Failed(e.what());
        }
        next_ = y1;
        return true;
    }

    // Must be called after the last row. A file short of rows is reported as an error and not
    // completed quietly.
    bool Finish() override {
        if (!error_.empty()) return false;
        if (next_ != spec_.height) {
            error_ = name_ + ": cannot write: only " + std::to_string(next_) + " of " + std::to_string(spec_.height) +
                     " rows were given";
            return false;
        }
        try {
            // Has to come before Close, because the table still passes through stream_ into file_.
            out_.reset();  // writes the offsets table
        } catch (const std::exception& e) {
            return Failed(e.what());
        }
        if (!file_.Close()) return Failed("");
        return true;
    }

private:
    // Prefers the output file's own failure to the library's message, since an exception from
    // OpenEXR may be a mere consequence of a failed write. Returns false so that callers can
    // return its result directly.
    bool Failed(const std::string& what) {
        error_ = name_ + ": cannot write: " + (file_.Failed() ? file_.Failure() + " (is the disk full?)" : what);
        return false;
    }

    std::string name_;
    WriteSpec spec_;
    // The order of these three members matters. They are destroyed in reverse, so an unfinished
    // out_ can still write through stream_, and stream_ still refers to a living file_.
    OutputFile file_;
    std::unique_ptr<Stream> stream_;
    std::unique_ptr<Imf::OutputFile> out_;
    std::vector<char> scratch_;
    int next_ = 0;
};

}  // namespace

OpenResult OpenExr(const std::string& path, std::string* error) {
    ApplyThreads();
    return ExrReader::Open(path, error);
}

std::unique_ptr<ImageWriter> CreateExr(const Target& target, const WriteSpec& spec, std::string* error) {
    ApplyThreads();
    auto w = std::make_unique<ExrWriter>();
    if (!w->Start(target, spec, error)) return nullptr;
    return w;
}

// Stores the wish; the next OpenExr or CreateExr applies it. Negative counts become 0, which makes
// OpenEXR work in the calling thread without workers, and so -1 keeps its meaning of never asked.
void SetExrThreads(int threads) {
    std::lock_guard<std::mutex> lock(g_threads.mutex);
    g_threads.wanted = std::max(0, threads);
}

}  // namespace imageio::detail
