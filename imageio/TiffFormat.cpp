// TIFF through libtiff: strips and tiles, contiguous and planar, 8 and 16-bit integer, half and
// float samples, grey and RGB with any extra samples, every compression libtiff decodes,
// BigTIFF. Palette, bilevel, CMYK, YCbCr and other variants go to OpenImageIO.
#include <tiffio.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Codecs.h"
#include "OutputFile.h"
#include "Samples.h"

namespace imageio::detail {
namespace {

constexpr uint16_t kMostSamplesPerPixel = 1024;

// libtiff's messages for one file, kept for our error instead of printed.
struct Messages {
    std::string last;
};

int KeepMessage(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* m = static_cast<Messages*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    m->last = text;
    (void)module;
    return 1;
}

int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

const struct {
    ttag_t tag;
    const char* name;
} kTextTags[] = {
    {TIFFTAG_ARTIST, "Artist"},           {TIFFTAG_COPYRIGHT, "Copyright"},
    {TIFFTAG_DATETIME, "DateTime"},       {TIFFTAG_DOCUMENTNAME, "DocumentName"},
    {TIFFTAG_HOSTCOMPUTER, "HostComputer"}, {TIFFTAG_IMAGEDESCRIPTION, "ImageDescription"},
    {TIFFTAG_MAKE, "Make"},               {TIFFTAG_MODEL, "Model"},
    {TIFFTAG_SOFTWARE, "Software"},
};

class TiffReader final : public ImageReader {
public:
    ~TiffReader() override {
        if (tif_ != nullptr) TIFFClose(tif_);
    }

    static OpenResult Open(const std::string& path, std::string* error) {
        OpenResult r;
        auto self = std::make_unique<TiffReader>();
        self->path_ = path;
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(opts, KeepMessage, &self->messages_);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, IgnoreMessage, nullptr);
        // Read with read(2), not a map of the file: a file cut short under a map is a crash.
        self->tif_ = TIFFOpenExt(path.c_str(), "rm", opts);
        TIFFOpenOptionsFree(opts);
        if (self->tif_ == nullptr) {
            *error = path + ": cannot read: " + (self->messages_.last.empty() ? "not a TIFF file" : self->messages_.last);
            return r;
        }
        if (!self->Describe(error, &r.unsupported)) return r;
        r.reader = std::move(self);
        return r;
    }

    const ImageInfo& Info() const override { return info_; }

    bool ReadRows(int y0, int y1, void* into, const RowLayout& layout) override {
        if (!error_.empty()) return false;
        if (!CheckLayout(layout, info_.channels, path_, &error_)) return false;
        if (y0 < 0 || y1 > info_.height || y0 > y1) {
            error_ = path_ + ": rows " + std::to_string(y0) + ".." + std::to_string(y1) + " are outside the image";
            return false;
        }
        const std::size_t rowBytes = RowBytes();
        auto* out = static_cast<std::byte*>(into);
        const bool direct = !planar_ && !tiled_ && !scanlines_ && Matches(layout);
        for (int y = y0; y < y1; ++y, out += layout.rowStride) {
            // Whole strips go straight into the caller's rows when they are laid out as stored.
            if (direct && y % unitRows_ == 0 && (y + unitRows_ <= y1 || y1 == info_.height)) {
                const int rows = std::min(unitRows_, info_.height - y);
                const tmsize_t want = tmsize_t(rowBytes * std::size_t(rows));
                if (TIFFReadEncodedStrip(tif_, uint32_t(y / unitRows_), out, want) != want)
                    return Fail("strip " + std::to_string(y / unitRows_) + " is damaged or cut short");
                y += rows - 1;
                out += layout.rowStride * (rows - 1);
                continue;
            }
            if (y < chunkY_ || y >= chunkY_ + chunkRows_) {
                if (!Decode(y / unitRows_)) return false;
            }
            UnpackRow(chunk_.data() + std::size_t(y - chunkY_) * rowBytes, info_.type, info_.channels, info_.width, out,
                      layout);
        }
        return true;
    }

private:
    bool Matches(const RowLayout& layout) const {
        if (layout.type != info_.type || int(layout.channels.size()) != info_.channels) return false;
        for (int c = 0; c < info_.channels; ++c)
            if (layout.channels[std::size_t(c)] != c) return false;
        return std::size_t(layout.pixelStride) == SampleSize() * std::size_t(info_.channels) &&
               std::size_t(layout.rowStride) == RowBytes();
    }

    std::size_t SampleSize() const { return std::size_t(bits_ / 8); }
    std::size_t RowBytes() const { return std::size_t(info_.width) * std::size_t(info_.channels) * SampleSize(); }

    bool Describe(std::string* error, bool* unsupported) {
        uint32_t w = 0, h = 0;
        uint16_t spp = 1, bits = 1, fmt = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &fmt);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
        if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        auto unsupportedBecause = [&](const std::string& why) {
            *unsupported = true;
            *error = why;
            return false;
        };
        if (w == 0 || h == 0 || spp == 0) {
            *error = path_ + ": not a flat 2-D image with pixels";
            return false;
        }
        if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
            *error = path_ + ": " + std::to_string(w) + " x " + std::to_string(h) + " is too large";
            return false;
        }
        // OpenImageIO's own limit: more samples a pixel than any image tarnwick keys has, and a
        // row of them sizes the scratch before a single byte of pixels is read.
        if (spp > kMostSamplesPerPixel) {
            *error = path_ + ": cannot read: its header declares " + std::to_string(spp) +
                     " samples a pixel (at most " + std::to_string(kMostSamplesPerPixel) + " are read); the file is damaged";
            return false;
        }
        // The fax methods code 1-bit images only: with 8- or more bit samples the header is false.
        const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                         compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
        if (fax && bits != 1) {
            *error = path_ + ": cannot read: its header declares fax compression, which codes 1-bit images only, for " +
                     std::to_string(bits) + "-bit samples; the file is damaged";
            return false;
        }
        const bool intSamples = fmt == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16);
        const bool floatSamples = fmt == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32);
        if (!intSamples && !floatSamples)
            return unsupportedBecause(std::to_string(bits) + "-bit " + (fmt == SAMPLEFORMAT_IEEEFP ? "float" : fmt == SAMPLEFORMAT_INT ? "signed" : "") + " samples");
        if (photometric != PHOTOMETRIC_MINISBLACK && !(photometric == PHOTOMETRIC_RGB && spp >= 3))
            return unsupportedBecause("photometric interpretation " + std::to_string(photometric));
        if (!TIFFIsCODECConfigured(compression)) return unsupportedBecause("compression " + std::to_string(compression));
        if (compression == COMPRESSION_OJPEG) return unsupportedBecause("old-style JPEG compression");

        bits_ = bits;
        planar_ = planar == PLANARCONFIG_SEPARATE && spp > 1;
        tiled_ = TIFFIsTiled(tif_) != 0;
        if (tiled_) {
            uint32_t tw = 0, th = 0;
            TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(tif_, TIFFTAG_TILELENGTH, &th);
            if (tw == 0 || th == 0 || tw > 0x10000 || th > 0x10000) {
                *error = path_ + ": cannot read: a tile size of " + std::to_string(tw) + " x " + std::to_string(th);
                return false;
            }
            tileW_ = tw;
            unitRows_ = int(std::min<uint32_t>(th, h));
            tileH_ = th;
        } else {
            uint32_t rps = h;
            TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rps);
            unitRows_ = int(std::clamp<uint32_t>(rps, 1, h));
            // Large contiguous strips (a whole frame in one, as some writers make them) are
            // decoded a row at a time, so a frame never needs a second frame's worth of scratch.
            const std::size_t stripBytes = std::size_t(w) * spp * (bits / 8) * std::size_t(unitRows_);
            if (!planar_ && stripBytes > (std::size_t{4} << 20)) {
                scanlines_ = true;
                unitRows_ = 1;
            }
        }
        info_.format = "tiff";
        info_.width = int(w);
        info_.height = int(h);
        info_.channels = spp;
        info_.type = floatSamples ? (bits == 16 ? SampleType::Half : SampleType::Float)
                                  : (bits == 8 ? SampleType::U8 : SampleType::U16);
        info_.fullWidth = info_.width;
        info_.fullHeight = info_.height;
        info_.rowsPerChunk = unitRows_;
        info_.compression = compression == COMPRESSION_NONE ? "none"
                            : compression == COMPRESSION_LZW ? "lzw"
                            : compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ? "zip"
                            : compression == COMPRESSION_PACKBITS ? "packbits"
                            : compression == COMPRESSION_ZSTD ? "zstd"
                                                              : "";
        if (RowBytes() * std::size_t(unitRows_) > (std::size_t{1} << 30)) {
            *error = path_ + ": cannot read: its strips or tiles are larger than 1 GiB";
            return false;
        }
        const int colour = photometric == PHOTOMETRIC_RGB ? 3 : 1;
        uint16_t extraCount = 0;
        uint16_t* extra = nullptr;
        TIFFGetField(tif_, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
        info_.channelNames = colour == 3 ? std::vector<std::string>{"R", "G", "B"} : std::vector<std::string>{"Y"};
        for (int c = colour; c < spp; ++c) {
            const int e = c - colour;
            const uint16_t kind = e < extraCount && extra != nullptr ? extra[e] : EXTRASAMPLE_UNSPECIFIED;
            const bool isAlpha = info_.alphaChannel < 0 && e == 0 &&
                                 (kind == EXTRASAMPLE_ASSOCALPHA || kind == EXTRASAMPLE_UNASSALPHA || spp == colour + 1);
            if (isAlpha) {
                info_.alphaChannel = c;
                info_.associatedAlpha = kind == EXTRASAMPLE_ASSOCALPHA;
                info_.channelNames.push_back("A");
            } else {
                info_.channelNames.push_back("channel" + std::to_string(c));
            }
        }
        Metadata& m = info_.metadata;
        float xres = 0, yres = 0;
        uint16_t unit = RESUNIT_INCH;
        if (TIFFGetField(tif_, TIFFTAG_XRESOLUTION, &xres)) m.Set("XResolution", double(xres));
        if (TIFFGetField(tif_, TIFFTAG_YRESOLUTION, &yres)) m.Set("YResolution", double(yres));
        if (m.Find("XResolution") != nullptr || m.Find("YResolution") != nullptr) {
            TIFFGetFieldDefaulted(tif_, TIFFTAG_RESOLUTIONUNIT, &unit);
            m.Set("ResolutionUnit", std::string(unit == RESUNIT_CENTIMETER ? "cm" : unit == RESUNIT_NONE ? "none" : "in"));
        }
        uint16_t orientation = 0;
        if (TIFFGetField(tif_, TIFFTAG_ORIENTATION, &orientation)) m.Set("Orientation", std::int64_t(orientation));
        uint32_t iccSize = 0;
        void* icc = nullptr;
        if (TIFFGetField(tif_, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc != nullptr && iccSize > 0) {
            const auto* p = static_cast<const std::uint8_t*>(icc);
            m.Set("ICCProfile", std::vector<std::uint8_t>(p, p + iccSize));
        }
        for (const auto& t : kTextTags) {
            char* text = nullptr;
            if (TIFFGetField(tif_, t.tag, &text) && text != nullptr) m.Set(t.name, std::string(text));
        }
        // Scratch for one strip or one row of tiles, checked against what the file can hold so a
        // lying header cannot ask for gigabytes before the first pixel: beyond a few MiB, no more
        // than the file's bytes expanded as much as the compression can. PackBits turns 2 bytes
        // into at most 128, deflate expands at most 1032 times, and LZW's codes for one run of a
        // value (a longer string each) about 1400 times before its table starts again; zstd and
        // the other methods can code a flat image in next to nothing, so they are not bounded.
        const std::size_t rowBytes = RowBytes();
        const double scratch = double(rowBytes) * unitRows_ +
                               (planar_ || tiled_ ? double(tiled_ ? TIFFTileSize64(tif_) : TIFFStripSize64(tif_)) : 0);
        const double expands = compression == COMPRESSION_NONE       ? 1
                               : compression == COMPRESSION_PACKBITS ? 64
                               : compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ? 1100
                               : compression == COMPRESSION_LZW      ? 1500
                                                                     : 0;
        struct stat st{};
        if (expands > 0 && scratch > double(std::size_t{16} << 20) && stat(path_.c_str(), &st) == 0 &&
            scratch > expands * double(st.st_size)) {
            *error = path_ + ": cannot read: its header declares " + std::to_string(w) + " x " + std::to_string(h) + " pixels in " +
                     (tiled_ ? "tiles of " + std::to_string(tileW_) + " x " + std::to_string(tileH_)
                             : "strips of " + std::to_string(unitRows_) + " rows") +
                     ", more than its " + std::to_string(st.st_size) + " bytes can hold; the file is damaged or cut short";
            return false;
        }
        try {
            chunk_.resize(rowBytes * std::size_t(unitRows_));
            if (planar_ || tiled_) unit_.resize(tiled_ ? std::size_t(TIFFTileSize64(tif_)) : std::size_t(TIFFStripSize64(tif_)));
        } catch (const std::bad_alloc&) {
            *error = path_ + ": not enough memory for its strips or tiles";
            return false;
        }
        return true;
    }

    bool Fail(const std::string& what) {
        error_ = path_ + ": cannot decode: " + what + (messages_.last.empty() ? "" : ": " + messages_.last);
        return false;
    }

    // Decodes strip (or tile row) `unit` into chunk_, interleaved.
    bool Decode(int unit) {
        const int y = unit * unitRows_;
        const int rows = std::min(unitRows_, info_.height - y);
        const std::size_t bytes = SampleSize();
        const std::size_t rowBytes = RowBytes();
        const int spp = info_.channels;
        chunkY_ = -1;
        chunkRows_ = 0;
        if (scanlines_) {
            if (TIFFReadScanline(tif_, chunk_.data(), uint32_t(y), 0) < 0)
                return Fail("row " + std::to_string(y) + " is damaged or cut short");
        } else if (!tiled_) {
            if (!planar_) {
                const tmsize_t want = tmsize_t(rowBytes * std::size_t(rows));
                const tmsize_t got = TIFFReadEncodedStrip(tif_, uint32_t(unit), chunk_.data(), want);
                if (got != want) return Fail("strip " + std::to_string(unit) + " is damaged or cut short");
            } else {
                const uint32_t perPlane = TIFFNumberOfStrips(tif_) / uint32_t(spp);
                const std::size_t planeRow = std::size_t(info_.width) * bytes;
                for (int s = 0; s < spp; ++s) {
                    const tmsize_t want = tmsize_t(planeRow * std::size_t(rows));
                    if (TIFFReadEncodedStrip(tif_, uint32_t(unit) + uint32_t(s) * perPlane, unit_.data(), want) != want)
                        return Fail("strip " + std::to_string(unit) + " is damaged or cut short");
                    Interleave(unit_.data(), planeRow, s, rows, 0, info_.width);
                }
            }
        } else {
            const std::size_t tileRowSamples = std::size_t(tileW_) * (planar_ ? 1 : std::size_t(spp));
            for (uint32_t x = 0; x < uint32_t(info_.width); x += tileW_) {
                const int cols = int(std::min<uint32_t>(tileW_, uint32_t(info_.width) - x));
                for (int s = 0; s < (planar_ ? spp : 1); ++s) {
                    const uint32_t tile = TIFFComputeTile(tif_, x, uint32_t(y), 0, uint16_t(s));
                    if (TIFFReadEncodedTile(tif_, tile, unit_.data(), tmsize_t(unit_.size())) < 0)
                        return Fail("tile " + std::to_string(tile) + " is damaged or cut short");
                    if (planar_) {
                        Interleave(unit_.data(), tileRowSamples * bytes, s, rows, int(x), cols);
                    } else {
                        for (int r = 0; r < rows; ++r)
                            std::memcpy(chunk_.data() + std::size_t(r) * rowBytes + std::size_t(x) * spp * bytes,
                                        unit_.data() + std::size_t(r) * tileRowSamples * bytes, std::size_t(cols) * spp * bytes);
                    }
                }
            }
        }
        chunkY_ = y;
        chunkRows_ = rows;
        return true;
    }

    // Puts plane `s` (rows of `planeRowBytes`, starting at column x0 for `cols` columns) into chunk_.
    void Interleave(const std::uint8_t* plane, std::size_t planeRowBytes, int s, int rows, int x0, int cols) {
        const std::size_t bytes = SampleSize(), spp = std::size_t(info_.channels), rowBytes = RowBytes();
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* p = plane + std::size_t(r) * planeRowBytes;
            std::uint8_t* o = chunk_.data() + std::size_t(r) * rowBytes + (std::size_t(x0) * spp + std::size_t(s)) * bytes;
            for (int x = 0; x < cols; ++x, p += bytes, o += spp * bytes) std::memcpy(o, p, bytes);
        }
    }

    std::string path_;
    Messages messages_;
    TIFF* tif_ = nullptr;
    ImageInfo info_;
    int bits_ = 8;
    bool planar_ = false, tiled_ = false, scanlines_ = false;
    uint32_t tileW_ = 0, tileH_ = 0;
    int unitRows_ = 1;
    std::vector<std::uint8_t> chunk_;  // rows [chunkY_, chunkY_ + chunkRows_), interleaved
    std::vector<std::uint8_t> unit_;   // one encoded strip or tile
    int chunkY_ = -1, chunkRows_ = 0;
};

// libtiff's client callbacks onto an OutputFile.
tmsize_t ProcRead(thandle_t h, void* buf, tmsize_t size) {
    return tmsize_t(static_cast<OutputFile*>(h)->Read(buf, std::size_t(size)));
}
tmsize_t ProcWrite(thandle_t h, void* buf, tmsize_t size) {
    static_cast<OutputFile*>(h)->Write(buf, std::size_t(size));
    return size;
}
toff_t ProcSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<OutputFile*>(h);
    std::uint64_t at = off;
    if (whence == SEEK_CUR) at = f->Tell() + off;
    else if (whence == SEEK_END) at = f->Size() + off;
    f->Seek(at);
    return at;
}
int ProcClose(thandle_t) { return 0; }
toff_t ProcSize(thandle_t h) { return static_cast<OutputFile*>(h)->Size(); }
int ProcMap(thandle_t, void**, toff_t*) { return 0; }
void ProcUnmap(thandle_t, void*, toff_t) {}

class TiffWriter final : public ImageWriter {
public:
    ~TiffWriter() override {
        if (tif_ != nullptr) {
            // Abandoned: let libtiff free its state without writing the directory.
            TIFFCleanup(tif_);
        }
    }

    bool Start(const Target& target, const WriteSpec& spec, std::string* error) {
        name_ = target.Name();
        spec_ = spec;
        if (!file_.Open(target, error)) return false;
        const int channels = spec.Channels();
        const std::size_t bytes = SampleBytes(spec.type);
        rowBytes_ = std::size_t(spec.width) * std::size_t(channels) * bytes;
        const bool big = rowBytes_ * std::size_t(spec.height) > (std::size_t{3} << 30);
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(opts, KeepMessage, &messages_);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, IgnoreMessage, nullptr);
        tif_ = TIFFClientOpenExt(name_.c_str(), big ? "w8" : "w", &file_, ProcRead, ProcWrite, ProcSeek, ProcClose,
                                 ProcSize, ProcMap, ProcUnmap, opts);
        TIFFOpenOptionsFree(opts);
        if (tif_ == nullptr) {
            *error = name_ + ": cannot write: " + messages_.last;
            return false;
        }
        const bool isFloat = IsFloat(spec.type);
        TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, uint32_t(spec.width));
        TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, uint32_t(spec.height));
        TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
        TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, uint16_t(bytes * 8));
        TIFFSetField(tif_, TIFFTAG_SAMPLEFORMAT, uint16_t(isFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
        TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        const int colour = channels >= 3 && spec.alphaChannel != 1 ? 3 : 1;
        TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, uint16_t(colour == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
        if (channels > colour) {
            std::vector<uint16_t> extra;
            for (int c = colour; c < channels; ++c)
                extra.push_back(c == spec.alphaChannel
                                    ? uint16_t(spec.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA)
                                    : uint16_t(EXTRASAMPLE_UNSPECIFIED));
            TIFFSetField(tif_, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
        }
        const std::string method = spec.compression.empty() ? "zip" : spec.compression;
        uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
        if (method == "none") compression = COMPRESSION_NONE;
        else if (method == "lzw") compression = COMPRESSION_LZW;
        else if (method == "packbits") compression = COMPRESSION_PACKBITS;
        TIFFSetField(tif_, TIFFTAG_COMPRESSION, compression);
        compression_ = compression;
        if (compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(tif_, TIFFTAG_ZIPQUALITY, spec.level.value_or(1));
        if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_LZW)
            TIFFSetField(tif_, TIFFTAG_PREDICTOR, uint16_t(isFloat ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL));
        // Strips of about 256 KiB: small enough to stream, large enough to compress well.
        rowsPerStrip_ = int(std::clamp<std::size_t>((std::size_t{256} << 10) / std::max<std::size_t>(rowBytes_, 1), 1,
                                                    std::size_t(spec.height)));
        TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip_));
        const Metadata& m = spec.metadata;
        const auto xres = m.FindNumber("XResolution"), yres = m.FindNumber("YResolution");
        if (xres || yres) {
            TIFFSetField(tif_, TIFFTAG_XRESOLUTION, float(xres.value_or(*yres)));
            TIFFSetField(tif_, TIFFTAG_YRESOLUTION, float(yres.value_or(*xres)));
            const std::string* unit = m.FindText("ResolutionUnit");
            TIFFSetField(tif_, TIFFTAG_RESOLUTIONUNIT,
                         uint16_t(unit && *unit == "cm" ? RESUNIT_CENTIMETER : unit && *unit == "none" ? RESUNIT_NONE : RESUNIT_INCH));
        }
        if (const auto o = m.FindNumber("Orientation"); o && *o >= 1 && *o <= 8)
            TIFFSetField(tif_, TIFFTAG_ORIENTATION, uint16_t(*o));
        if (const auto* icc = m.Find("ICCProfile"))
            if (const auto* b = std::get_if<std::vector<std::uint8_t>>(icc); b && !b->empty())
                TIFFSetField(tif_, TIFFTAG_ICCPROFILE, uint32_t(b->size()), b->data());
        for (const auto& t : kTextTags)
            if (const std::string* s = m.FindText(t.name)) TIFFSetField(tif_, t.tag, s->c_str());
        strip_.resize(rowBytes_ * std::size_t(rowsPerStrip_));
        return true;
    }

    bool WriteRows(int y0, int y1, const void* from, const RowLayout& layout) override {
        if (!error_.empty()) return false;
        if (y0 != next_ || y1 > spec_.height || y1 < y0 || int(layout.channels.size()) != spec_.Channels()) {
            error_ = name_ + ": cannot write: rows out of order or of the wrong shape";
            return false;
        }
        const auto* in = static_cast<const std::byte*>(from);
        // Uncompressed whole strips laid out as stored go straight from the caller's rows:
        // libtiff changes nothing in place without a predictor.
        const bool direct = compression_ == COMPRESSION_NONE && Matches(layout);
        for (int y = y0; y < y1; ++y, in += layout.rowStride) {
            if (direct && y % rowsPerStrip_ == 0) {
                const int rows = std::min(rowsPerStrip_, spec_.height - y);
                if (y + rows <= y1) {
                    const tmsize_t size = tmsize_t(rowBytes_ * std::size_t(rows));
                    if (TIFFWriteEncodedStrip(tif_, uint32_t(y / rowsPerStrip_), const_cast<std::byte*>(in), size) != size)
                        return Failed();
                    y += rows - 1;
                    in += layout.rowStride * (rows - 1);
                    continue;
                }
            }
            const int r = y % rowsPerStrip_;
            PackRow(in, layout, spec_.width, strip_.data() + std::size_t(r) * rowBytes_, spec_.type, spec_.Channels());
            if (r == rowsPerStrip_ - 1 || y == spec_.height - 1) {
                const tmsize_t size = tmsize_t(rowBytes_ * std::size_t(r + 1));
                if (TIFFWriteEncodedStrip(tif_, uint32_t(y / rowsPerStrip_), strip_.data(), size) != size) return Failed();
            }
        }
        next_ = y1;
        return true;
    }

    bool Finish() override {
        if (!error_.empty()) return false;
        if (next_ != spec_.height) {
            error_ = name_ + ": cannot write: only " + std::to_string(next_) + " of " + std::to_string(spec_.height) +
                     " rows were given";
            return false;
        }
        const int wrote = TIFFWriteDirectory(tif_);
        TIFFClose(tif_);
        tif_ = nullptr;
        const bool closed = file_.Close();
        if (!wrote || !closed) return Failed();
        return true;
    }

private:
    bool Matches(const RowLayout& layout) const {
        if (layout.type != spec_.type || int(layout.channels.size()) != spec_.Channels()) return false;
        for (int c = 0; c < spec_.Channels(); ++c)
            if (layout.channels[std::size_t(c)] != c) return false;
        return std::size_t(layout.pixelStride) * std::size_t(spec_.width) == rowBytes_ &&
               std::size_t(layout.rowStride) == rowBytes_;
    }

    bool Failed() {
        error_ = name_ + ": cannot write: " +
                 (file_.Failed() ? file_.Failure() + " (is the disk full?)" : messages_.last.empty() ? "libtiff failed" : messages_.last);
        return false;
    }

    std::string name_;
    WriteSpec spec_;
    OutputFile file_;
    Messages messages_;
    TIFF* tif_ = nullptr;
    std::size_t rowBytes_ = 0;
    int rowsPerStrip_ = 1;
    uint16_t compression_ = COMPRESSION_NONE;
    std::vector<std::uint8_t> strip_;
    int next_ = 0;
};

}  // namespace

OpenResult OpenTiff(const std::string& path, std::string* error) { return TiffReader::Open(path, error); }

std::unique_ptr<ImageWriter> CreateTiff(const Target& target, const WriteSpec& spec, std::string* error) {
    auto w = std::make_unique<TiffWriter>();
    if (!w->Start(target, spec, error)) return nullptr;
    return w;
}

}  // namespace imageio::detail
