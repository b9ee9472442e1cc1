// The module tarnwick loads for every format it has no codec of its own for (DPX, Cineon,
// WebP, BMP, Targa, HDR, HEIF, ...): OpenImageIO behind the same reader and writer interface.
// Only this module links OpenImageIO, so runs on TIFF, PNG, OpenEXR and JPEG never load it.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "../Codecs.h"
#include "../OutputFile.h"
#include "../Samples.h"

namespace imageio::detail {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// Messages from the library can end in newlines, which would break the one-line errors built here.
// "bad header\n" becomes "bad header", and a message with nothing left becomes "unknown error", so
// no error ends in a bare colon.
std::string Clean(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message.empty() ? "unknown error" : message;
}

// Gives the buffer type passed to the library's reads and writes. The library converts between
// this type and the one in the file, so the code here handles just these four.
TypeDesc TypeOf(SampleType t) {
    switch (t) {
        case SampleType::U8: return TypeDesc::UINT8;
        case SampleType::U16: return TypeDesc::UINT16;
        case SampleType::Half: return TypeDesc::HALF;
        case SampleType::Float: return TypeDesc::FLOAT;
    }
    return TypeDesc::UINT8;
}

// Chooses the type that rows are handed out in, which may differ from the stored one: 32-bit
// integers are narrowed to U16, and anything unlisted, such as double, comes out as Float.
SampleType SampleOf(const TypeDesc& t) {
    switch (t.basetype) {
        case TypeDesc::UINT8: case TypeDesc::INT8: return SampleType::U8;
        case TypeDesc::UINT16: case TypeDesc::INT16: case TypeDesc::UINT32: case TypeDesc::INT32: return SampleType::U16;
        case TypeDesc::HALF: return SampleType::Half;
        default: return SampleType::Float;
    }
}

// Attributes that describe the input file's own encoding, not carried to an output.
bool IsEncodingAttribute(const std::string& name) {
    // Matched by exact name, both when the reader collects metadata and when the writer copies a
    // native spec. A setting missing from this list would carry over from the input to the output.
    static const char* kDropped[] = {"compression", "oiio:BitsPerSample", "oiio:UnassociatedAlpha", "planarconfig",
                                     "tiff:PhotometricInterpretation", "tiff:RowsPerStrip", "tiff:Compression",
                                     "tiff:PlanarConfiguration", "png:compressionLevel", "png:filter",
                                     "jpeg:subsampling", "openexr:chunkCount", "openexr:dwaCompressionLevel",
                                     "oiio:subimages", "CompressionQuality"};
    for (const char* d : kDropped)
        if (name == d) return true;
    return false;
}

// Start has to succeed before ReadRows is used, as it opens in_ and fills info_. After that, row
// ranges may be asked for in any order until one fails; error_ then makes each later call fail
// too.
class OiioReader final : public ImageReader {
public:
    bool Start(const std::string& path, std::string* error) {
        path_ = path;
        ImageSpec config;
        // Without this hint the library multiplies colour by alpha while reading files that store
        // it unmultiplied. The attribute of the same name in the resulting spec then tells which
        // kind the file holds.
        config.attribute("oiio:UnassociatedAlpha", 1);  // alpha as stored
        in_ = ImageInput::open(path, &config);
        if (!in_) {
            *error = path + ": cannot read: " + Clean(OIIO::geterror());
            return false;
        }
        const ImageSpec& s = in_->spec();
        // Volumes and empty images stop here, so the size arithmetic in ReadRows can rely on
        // positive dimensions.
        if (s.width <= 0 || s.height <= 0 || s.nchannels <= 0 || s.depth != 1) {
            *error = path + ": not a flat 2-D image with pixels";
            return false;
        }
        info_.format = in_->format_name();
        info_.width = s.width;
        info_.height = s.height;
        info_.channels = s.nchannels;
        info_.type = SampleOf(s.format);
        info_.channelNames.assign(s.channelnames.begin(), s.channelnames.end());
        // Pads with empty names if the library gave fewer names than channels, so every channel
        // index has an entry.
        info_.channelNames.resize(std::size_t(s.nchannels));
        // The library's -1 for "no alpha" passes through unchanged, while an index beyond the
        // channels also becomes -1: alpha 3 in a 3-channel image gives -1.
        info_.alphaChannel = s.alpha_channel < s.nchannels ? s.alpha_channel : -1;
        info_.associatedAlpha = s.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0 && info_.alphaChannel >= 0;
        info_.x = s.x;
        info_.y = s.y;
        info_.fullX = s.full_x;
        info_.fullY = s.full_y;
        info_.fullWidth = s.full_width;
        info_.fullHeight = s.full_height;
        // Tile height for tiled files, else the strip height, else 1. The result is at least 1
        // even if the attribute holds 0.
        info_.rowsPerChunk = s.tile_height > 0 ? s.tile_height : std::max(1, s.get_int_attribute("tiff:RowsPerStrip", 1));
        for (const auto& a : s.extra_attribs) {
            const std::string n = a.name().string();
            if (IsEncodingAttribute(n)) continue;
            const TypeDesc t = a.type();
            // These comparisons match single values only, so float arrays and matrices are skipped
            // here. They still reach an output written by this module through the native spec
            // stored below.
            if (t == TypeDesc::STRING) info_.metadata.Set(n, std::string(a.get_string()));
            else if (t == TypeDesc::INT || t == TypeDesc::UINT || t == TypeDesc::INT16 || t == TypeDesc::UINT16)
                info_.metadata.Set(n, std::int64_t(a.get_int()));
            else if (t == TypeDesc::FLOAT || t == TypeDesc::DOUBLE) info_.metadata.Set(n, double(a.get_float()));
            else if (t.basetype == TypeDesc::UINT8 && t.arraylen != 0) {
                const auto* p = static_cast<const std::uint8_t*>(a.data());
                info_.metadata.Set(n, std::vector<std::uint8_t>(p, p + t.size()));
            }
        }
        info_.metadata.nativeFormat = "oiio";
        // OiioWriter casts this pointer back to ImageSpec on the strength of the "oiio" tag alone,
        // so the tag and the pointee's type must change together.
        info_.metadata.native = std::make_shared<ImageSpec>(s);
        return true;
    }

    const ImageInfo& Info() const override { return info_; }

    // Decodes rows y0 up to but not including y1 into scratch_ as packed, interleaved samples,
    // then spreads each row into the caller's layout. Rows count from the top of the stored
    // pixels: with s.y at 100, rows 10 to 12 are the library's 110 and 111.
    bool ReadRows(int y0, int y1, void* into, const RowLayout& layout) override {
        if (!error_.empty()) return false;
        if (!CheckLayout(layout, info_.channels, path_, &error_)) return false;
        if (y0 < 0 || y1 > info_.height || y1 < y0) {
            error_ = path_ + ": rows outside the image";
            return false;
        }
        if (y0 == y1) return true;
        const ImageSpec& s = in_->spec();
        // Three Half channels take 6 bytes a pixel, so a row of 1920 pixels takes 11520. Widening
        // to size_t before multiplying keeps large images from overflowing int.
        const std::size_t pixel = SampleBytes(info_.type) * std::size_t(info_.channels);
        const std::size_t rowBytes = pixel * std::size_t(info_.width);
        scratch_.resize(rowBytes * std::size_t(y1 - y0));
        const TypeDesc type = TypeOf(info_.type);
        // The library reads tiles only in whole rows of tiles, so for a tiled file y0 and y1 must
        // be multiples of rowsPerChunk, except that y1 may be the image height. With 64-row tiles
        // and 100 rows, the valid ranges include 0 to 64 and 64 to 100.
        const bool ok = s.tile_width > 0
                            ? in_->read_tiles(0, 0, s.x, s.x + s.width, s.y + y0, s.y + y1, s.z, s.z + 1, 0, s.nchannels,
                                              type, scratch_.data())
                            : in_->read_scanlines(0, 0, s.y + y0, s.y + y1, s.z, 0, s.nchannels, type, scratch_.data());
        if (!ok) {
            error_ = path_ + ": cannot decode: " + Clean(in_->geterror());
            return false;
        }
        auto* out = static_cast<std::byte*>(into);
        for (int r = 0; r < y1 - y0; ++r, out += layout.rowStride)
            UnpackRow(scratch_.data() + std::size_t(r) * rowBytes, info_.type, info_.channels, info_.width, out, layout);
        return true;
    }

private:
    std::string path_;
    std::unique_ptr<ImageInput> in_;
    ImageInfo info_;
    std::vector<std::uint8_t> scratch_;
};

// OpenImageIO's writers write through this onto an OutputFile, so every failed write is seen.
class Proxy final : public OIIO::Filesystem::IOProxy {
public:
    // Keeps a reference to the OutputFile, which therefore has to outlive the proxy.
    Proxy(OutputFile& f, const std::string& name) : IOProxy(name, IOProxy::Write), f_(f) {}
    const char* proxytype() const override { return "tarnwick output"; }
    bool seek(int64_t offset) override {
        if (offset < 0) return false;
        f_.Seek(std::uint64_t(offset));
        m_pos = offset;
        return true;
    }
    size_t write(const void* buf, size_t size) override {
        // pread and pwrite move the file's position without changing m_pos, so sequential calls
        // must seek back to m_pos first.
        f_.Seek(std::uint64_t(m_pos));
        f_.Write(buf, size);
        m_pos += int64_t(size);
        // Reports the full size whatever happened to the bytes; OiioWriter::Finish learns of a
        // failure from file_.Close and file_.Failure.
        return size;
    }
    size_t pwrite(const void* buf, size_t size, int64_t offset) override {
        f_.Seek(std::uint64_t(offset));
        f_.Write(buf, size);
        return size;
    }
    size_t read(void* buf, size_t size) override {
        f_.Seek(std::uint64_t(m_pos));
        const size_t n = f_.Read(buf, size);
        // Advances by what was really read, so a short read at the end of the file leaves m_pos
        // there.
        m_pos += int64_t(n);
        return n;
    }
    size_t pread(void* buf, size_t size, int64_t offset) override {
        f_.Seek(std::uint64_t(offset));
        return f_.Read(buf, size);
    }
    size_t size() const override { return size_t(f_.Size()); }
    void flush() const override {}

private:
    OutputFile& f_;
};

// Calls go Start, then WriteRows from row 0 down without gaps, then Finish. Pixels pass from the
// caller's layout through scratch_ to out_, and from there to file_ by way of proxy_ if the format
// supports one.
class OiioWriter final : public ImageWriter {
public:
    ~OiioWriter() override {
        // Covers a writer dropped before Finish. Closing may still write, and in the destructor
        // body proxy_ and file_ are still alive; after Finish out_ is null.
        if (out_) out_->close();
    }

    bool Start(const Target& target, const WriteSpec& ws, std::string* error) {
        name_ = target.Name();
        ws_ = ws;
        // Chosen by format name, not by the target's extension, and before file_.Open, so a format
        // that cannot be written leaves the target unopened.
        out_ = ImageOutput::create(ws.format);
        if (!out_) {
            *error = name_ + ": cannot write " + ws.format + " files: " + Clean(OIIO::geterror());
            return false;
        }
        ImageSpec spec(ws.width, ws.height, ws.Channels(), TypeOf(ws.type));
        spec.x = ws.x;
        spec.y = ws.y;
        // Otherwise the full window stays as the ImageSpec constructor set it: the image's own
        // size at origin 0, 0.
        if (ws.fullWidth > 0) {
            spec.full_x = ws.fullX;
            spec.full_y = ws.fullY;
            spec.full_width = ws.fullWidth;
            spec.full_height = ws.fullHeight;
        }
        const Metadata& m = ws.metadata;
        // Copies the input's attributes with their original types, including those Metadata cannot
        // hold.
        if (m.nativeFormat == "oiio" && m.native)
            for (const auto& a : static_cast<const ImageSpec*>(m.native.get())->extra_attribs)
                if (!IsEncodingAttribute(a.name().string())) spec.extra_attribs.push_back(a);
        // Runs after the native copy so that a value set in Metadata replaces the input's
        // attribute of the same name.
        for (const auto& a : m.attributes) {
            if (const auto* s = std::get_if<std::string>(&a.value)) spec.attribute(a.name, *s);
            else if (const auto* i = std::get_if<std::int64_t>(&a.value)) spec.attribute(a.name, int(*i));
            else if (const auto* d = std::get_if<double>(&a.value)) spec.attribute(a.name, float(*d));
            else if (const auto* b = std::get_if<std::vector<std::uint8_t>>(&a.value))
                spec.attribute(a.name, TypeDesc(TypeDesc::UINT8, int(b->size())), b->data());
        }
        spec.channelnames = ws.channelNames;
        spec.alpha_channel = ws.alphaChannel;
        // Tells the library that colour is not multiplied by alpha; without it the library assumes
        // that it is.
        if (ws.alphaChannel >= 0 && !ws.associatedAlpha) spec.attribute("oiio:UnassociatedAlpha", 1);
        // Compression "zip" with level 6 becomes "zip:6"; a level alone goes in as
        // CompressionQuality. Being set last, these win over attributes copied above.
        if (!ws.compression.empty())
            spec.attribute("compression", ws.level ? ws.compression + ":" + std::to_string(*ws.level) : ws.compression);
        else if (ws.level)
            spec.attribute("CompressionQuality", *ws.level);
        if (!file_.Open(target, error)) return false;
        std::string path = target.path;
        if (out_->supports("ioproxy")) {
            proxy_ = std::make_unique<Proxy>(file_, name_);
            // If the library refuses the proxy, it is dropped and the writer falls back to opening
            // a path itself.
            if (!out_->set_ioproxy(proxy_.get())) proxy_.reset();
        }
        // Lets the library reopen a descriptor that is already open, for instance 7 as
        // /proc/self/fd/7, when it cannot write through the proxy.
        if (!proxy_ && target.fd >= 0) path = "/proc/self/fd/" + std::to_string(target.fd);
        if (!out_->open(path.empty() ? name_ : path, spec)) {
            *error = name_ + ": cannot write: " + Clean(out_->geterror());
            // The message has to be read first, since it lives in out_. Resetting keeps the
            // destructor from closing an output that never opened.
            out_.reset();
            return false;
        }
        spec_ = spec;
        return true;
    }

    bool WriteRows(int y0, int y1, const void* from, const RowLayout& layout) override {
        if (!error_.empty()) return false;
        // With next_ at 40, a call for rows 30 to 50 or 50 to 60 fails, and the error then sticks.
        // Only a range starting at 40 is accepted.
        if (y0 != next_ || y1 > ws_.height || y1 < y0 || int(layout.channels.size()) != ws_.Channels()) {
            error_ = name_ + ": cannot write: rows out of order or of the wrong shape";
            return false;
        }
        if (y0 == y1) return true;
        const std::size_t rowBytes = SampleBytes(ws_.type) * std::size_t(ws_.Channels()) * std::size_t(ws_.width);
        scratch_.resize(rowBytes * std::size_t(y1 - y0));
        const auto* in = static_cast<const std::byte*>(from);
        for (int r = 0; r < y1 - y0; ++r, in += layout.rowStride)
            PackRow(in, layout, ws_.width, scratch_.data() + std::size_t(r) * rowBytes, ws_.type, ws_.Channels());
        // Shifts by the data window's origin: with spec_.y at -8, rows 0 to 16 go out as -8 to 8.
        if (!out_->write_scanlines(spec_.y + y0, spec_.y + y1, 0, TypeOf(ws_.type), scratch_.data())) {
            error_ = name_ + ": cannot write: " + Clean(out_->geterror());
            return false;
        }
        // Advances only after a successful write, so next_ is the count of rows the library
        // accepted.
        next_ = y1;
        return true;
    }

    // Refuses an incomplete image, then shuts down in dependency order: the library's output, the
    // proxy it writes through, and the file beneath.
    bool Finish() override {
        if (!error_.empty()) return false;
        if (next_ != ws_.height) {
            error_ = name_ + ": cannot write: only " + std::to_string(next_) + " rows were given";
            return false;
        }
        // Closing can still write data through the proxy, so file_ must be open at this point, and
        // the message must be fetched before out_ is reset.
        const bool closed = out_->close();
        const std::string why = closed ? std::string() : Clean(out_->geterror());
        out_.reset();
        proxy_.reset();
        const bool flushed = file_.Close();
        // Checked ahead of the library's own result because a failed file write is the more
        // telling cause when both fail.
        if (!flushed) {
            error_ = name_ + ": cannot write: " + file_.Failure() + " (is the disk full?)";
            return false;
        }
        if (!closed) {
            error_ = name_ + ": cannot write: " + why;
            return false;
        }
        return true;
    }

private:
    std::string name_;
    WriteSpec ws_;
    ImageSpec spec_;
    OutputFile file_;
    std::unique_ptr<Proxy> proxy_;
    // Declared after proxy_ and file_, so it is destroyed before them; the library's output may
    // use both until it is gone.
    std::unique_ptr<ImageOutput> out_;
    std::vector<std::uint8_t> scratch_;
    int next_ = 0;
};

// On failure returns null with the reason in *error, and the half-started reader is destroyed
// here. Create does the same for writers.
std::unique_ptr<ImageReader> Open(const std::string& path, std::string* error) {
    auto r = std::make_unique<OiioReader>();
    if (!r->Start(path, error)) return nullptr;
    return r;
}

std::unique_ptr<ImageWriter> Create(const Target& target, const WriteSpec& spec, std::string* error) {
    auto w = std::make_unique<OiioWriter>();
    if (!w->Start(target, spec, error)) return nullptr;
    return w;
}

// Formats that store 8-bit samples only, and those that store float only.
bool EightBitOnly(const std::string& f) {
    static const char* k[] = {"bmp", "targa", "gif", "webp", "ico", "heif", "jpeg"};
    return std::any_of(std::begin(k), std::end(k), [&](const char* n) { return f == n; });
}

// Builds the list on the first call by asking the library for a writer of each format it knows,
// then returns copies of that list.
std::vector<FormatInfo> Writers() {
    static const std::vector<FormatInfo> formats = [] {
        std::vector<FormatInfo> found;
        for (const auto& [name, extensions] : OIIO::get_extension_map()) {
            // The four direct formats are written here; "null" and "term" write no file.
            if (name == "tiff" || name == "png" || name == "openexr" || name == "jpeg" || name == "null" || name == "term")
                continue;
            auto out = ImageOutput::create(name);
            // Formats that can only be read have no writer. Fetching the error clears it, so it
            // cannot turn up in a later, unrelated message.
            if (!out) {
                (void)OIIO::geterror();
                continue;
            }
            FormatInfo f;
            f.name = name;
            f.title = out->format_name();
            // The cast matters because toupper is undefined for negative char values.
            for (char& c : f.title) c = char(std::toupper(static_cast<unsigned char>(c)));
            f.storesAlpha = out->supports("alpha") != 0;
            if (EightBitOnly(name)) f.types = {SampleType::U8};
            else if (name == "hdr") f.types = {SampleType::Float};
            else f.types = {SampleType::U8, SampleType::U16, SampleType::Half, SampleType::Float};
            f.extensions = extensions;
            found.push_back(std::move(f));
        }
        return found;
    }();
    return formats;
}

// Accepts any setting; the text reaches the library unchanged in OiioWriter::Start.
bool CheckCompression(const std::string&, const std::string&, std::optional<int>, std::string*) { return true; }

const AdapterEntry kEntry{kAdapterAbi, Open, Create, Writers, CheckCompression};

}  // namespace
}  // namespace imageio::detail

// C linkage and default visibility keep this name findable in the loaded module. The entry it
// returns is static, so the pointer holds for as long as the module stays loaded.
extern "C" __attribute__((visibility("default"))) const imageio::detail::AdapterEntry* tarnwick_imageio_adapter() {
    // Frames already run in parallel, one per job; the library's own pool on top of them only
    // contends (its 16- to 8-bit conversion takes a lock) and leaves threads running at exit.
    static const bool oneThread = OIIO::attribute("threads", 1);
    (void)oneThread;
    // By now the thread setting is in place, so anything opened through the entry already runs
    // under it. The static initialiser makes that call just once.
    return &imageio::detail::kEntry;
}
