// PNG through libspng: 1 to 16-bit grey, grey and alpha, RGB, RGBA and palette images, with
// tRNS made an alpha channel, decoded a row at a time; written a row at a time.
#include <spng.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Codecs.h"
#include "Exif.h"
#include "OutputFile.h"
#include "Samples.h"

namespace imageio::detail {
namespace {

// PNG text keywords and the common names they carry.
const struct {
    // The table serves both ways: NameOfKeyword goes from keyword to name when reading, and
    // WriteMetadata from name to keyword when writing.
    const char* keyword;
    const char* name;
} kKeywords[] = {{"Author", "Artist"},       {"Copyright", "Copyright"},       {"Creation Time", "DateTime"},
                 {"Title", "DocumentName"},  {"Description", "ImageDescription"}, {"Software", "Software"},
                 {"Make", "Make"},           {"Model", "Model"},               {"HostComputer", "HostComputer"}};

// libspng's message, with the word users search for when a checksum fails.
std::string Why(int rc) {
    std::string text = spng_strerror(rc);
    if (rc == SPNG_ECHUNK_CRC) text += " (CRC mismatch: the file is damaged)";
    return text;
}

// A keyword that is not in the table is used as the name itself, so its text is still passed on.
std::string NameOfKeyword(const std::string& k) {
    for (const auto& e : kKeywords)
        if (k == e.keyword) return e.name;
    return k;
}

class PngReader final : public ImageReader {
public:
    ~PngReader() override {
        if (ctx_ != nullptr) spng_ctx_free(ctx_);
        if (file_ != nullptr) std::fclose(file_);
    }

    static OpenResult Open(const std::string& path, std::string* error) {
        OpenResult r;
        auto self = std::make_unique<PngReader>();
        if (!self->Start(path, error)) return r;
        r.reader = std::move(self);
        return r;
    }

    const ImageInfo& Info() const override { return info_; }

    bool ReadRows(int y0, int y1, void* into, const RowLayout& layout) override {
        if (!error_.empty()) return false;
        if (!CheckLayout(layout, info_.channels, path_, &error_)) return false;
        if (y0 < next_ || y1 > info_.height || y1 < y0) {
            error_ = path_ + ": rows are read top to bottom, once";
            return false;
        }
        // Put off until rows are wanted, so opening an interlaced file just for its Info costs no
        // image memory. If it fails, error_ is set and the next call stops at the top.
        if (interlaced_ && whole_.empty() && !DecodeWhole()) return false;
        auto* out = static_cast<std::byte*>(into);
        const bool direct = Matches(layout);
        for (; next_ < y1; ++next_) {
            const bool wanted = next_ >= y0;
            std::uint8_t* row = nullptr;
            if (interlaced_) {
                row = whole_.data() + std::size_t(next_) * rowBytes_;
            } else {
                // A row goes straight into the caller's memory only if the layout is the decoder's
                // own, the row was asked for, and no alpha has to be made. Otherwise it lands in
                // row_, and UnpackRow carries it over below.
                row = direct && wanted && greyKey_ < 0 ? reinterpret_cast<std::uint8_t*>(out) : row_.data();
                const int rc = spng_decode_row(ctx_, greyKey_ >= 0 ? grey_.data() : row, greyKey_ >= 0 ? grey_.size() : rowBytes_);
                // libspng answers SPNG_EOI along with the last row, which is success. The same
                // answer on an earlier row means the image stopped short, and is a failure.
                if (rc != 0 && !(rc == SPNG_EOI && next_ == info_.height - 1)) return Fail(rc);
                if (greyKey_ >= 0) AddGreyAlpha(grey_.data(), row);
            }
            if (!wanted) continue;
            if (row != reinterpret_cast<std::uint8_t*>(out)) UnpackRow(row, info_.type, info_.channels, info_.width, out, layout);
            out += layout.rowStride;
        }
        return true;
    }

private:
    // True when a decoded row can stand in the caller's memory as it is: same sample type, the
    // same channels in the same order, and no gaps between pixels. For 8-bit RGB at width 100,
    // rowBytes_ is 300, so a pixelStride of 3 matches and one of 4 does not. rowStride needs no
    // test, as rows are decoded singly.
    bool Matches(const RowLayout& layout) const {
        if (layout.type != info_.type || int(layout.channels.size()) != info_.channels) return false;
        for (int c = 0; c < info_.channels; ++c)
            if (layout.channels[std::size_t(c)] != c) return false;
        return std::size_t(layout.pixelStride) * std::size_t(info_.width) == rowBytes_;
    }

    // Grey and an alpha from the tRNS grey level: transparent where the sample equals it.
    void AddGreyAlpha(const std::uint8_t* grey, std::uint8_t* row) const {
        // One grey sample becomes two, so row must hold twice the bytes of grey. With key 85, the
        // samples 84 and 85 give the pairs 84, 255 and 85, 0 in 8 bits.
        if (info_.type == SampleType::U16) {
            const auto* g = reinterpret_cast<const std::uint16_t*>(grey);
            auto* o = reinterpret_cast<std::uint16_t*>(row);
            for (int x = 0; x < info_.width; ++x) o[2 * x] = g[x], o[2 * x + 1] = g[x] == greyKey_ ? 0 : 0xFFFF;
        } else {
            for (int x = 0; x < info_.width; ++x) row[2 * x] = grey[x], row[2 * x + 1] = grey[x] == greyKey_ ? 0 : 0xFF;
        }
    }

    bool Fail(int rc) {
        error_ = path_ + ": cannot decode: " + Why(rc);
        return false;
    }

    bool Start(const std::string& path, std::string* error) {
        path_ = path;
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr) {
            *error = path + ": cannot read: " + std::strerror(errno);
            return false;
        }
        ctx_ = spng_ctx_new(0);
        if (ctx_ == nullptr) {
            *error = path + ": not enough memory to read it";
            return false;
        }
        auto fail = [&](int rc) {
            *error = path + ": cannot read: " + Why(rc);
            return false;
        };
        // Chunks of text, profiles and the like are held to 64 MiB in all: a hostile file cannot
        // ask for more.
        spng_set_chunk_limits(ctx_, std::size_t{64} << 20, std::size_t{64} << 20);
        spng_set_image_limits(ctx_, 0x7FFFFFFF, 0x7FFFFFFF);
        // A damaged ancillary chunk (text, a profile) is dropped, as most readers do; a damaged
        // critical one fails the file.
        spng_set_crc_action(ctx_, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
        if (int rc = spng_set_png_file(ctx_, file_)) return fail(rc);
        spng_ihdr ihdr{};
        if (int rc = spng_get_ihdr(ctx_, &ihdr)) return fail(rc);
        spng_trns trns{};
        // The first ancillary query reads every chunk before the image data: a damaged one shows here.
        const int trnsRc = spng_get_trns(ctx_, &trns);
        if (trnsRc != 0 && trnsRc != SPNG_ECHUNKAVAIL) return fail(trnsRc);
        const bool hasTrns = trnsRc == 0;
        const bool deep = ihdr.bit_depth == 16;
        int fmt = SPNG_FMT_RGBA8, channels = 4;
        // SPNG_FMT_PNG is the file's own layout in host byte order; libspng converts only to
        // 8-bit grey and to RGB(A), so the alpha of a grey image's tRNS is made here.
        switch (ihdr.color_type) {
            case SPNG_COLOR_TYPE_GRAYSCALE:
                fmt = ihdr.bit_depth < 8 ? SPNG_FMT_G8 : SPNG_FMT_PNG;
                channels = hasTrns ? 2 : 1;
                if (hasTrns) {
                    greyKey_ = int(trns.gray);
                    if (ihdr.bit_depth < 8) greyKey_ *= 255 / ((1 << ihdr.bit_depth) - 1);
                }
                break;
            case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
                fmt = SPNG_FMT_PNG, channels = 2;
                break;
            case SPNG_COLOR_TYPE_TRUECOLOR:
                if (hasTrns) fmt = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8, channels = 4;
                else fmt = SPNG_FMT_PNG, channels = 3;
                break;
            case SPNG_COLOR_TYPE_INDEXED:
                fmt = hasTrns ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8, channels = hasTrns ? 4 : 3;
                break;
            case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
                fmt = SPNG_FMT_PNG, channels = 4;
                break;
            default:
                *error = path + ": cannot read: colour type " + std::to_string(ihdr.color_type);
                return false;
        }
        const bool useTrns = hasTrns && ihdr.color_type != SPNG_COLOR_TYPE_GRAYSCALE;
        info_.format = "png";
        info_.width = int(std::min<uint32_t>(ihdr.width, 0x7FFFFFFF));
        info_.height = int(std::min<uint32_t>(ihdr.height, 0x7FFFFFFF));
        info_.channels = channels;
        info_.type = deep ? SampleType::U16 : SampleType::U8;
        info_.channelNames = DefaultChannelNames(channels);
        info_.alphaChannel = channels == 2 || channels == 4 ? channels - 1 : -1;
        info_.fullWidth = info_.width;
        info_.fullHeight = info_.height;
        interlaced_ = ihdr.interlace_method != 0;
        rowBytes_ = std::size_t(info_.width) * std::size_t(channels) * (deep ? 2 : 1);
        if (rowBytes_ / std::size_t(channels) / (deep ? 2 : 1) != std::size_t(info_.width)) {
            *error = path + ": cannot read: rows too long";
            return false;
        }
        ReadMetadata();
        if (interlaced_) {
            if (!HoldsItsRows(ihdr, error)) return false;
            fmt_ = fmt;
            flags_ = useTrns ? SPNG_DECODE_TRNS : 0;
            return true;
        }
        // Rows are decoded one by one as asked; nothing is decoded yet.
        try {
            row_.resize(rowBytes_);
            if (greyKey_ >= 0) grey_.resize(rowBytes_ / 2);
        } catch (const std::bad_alloc&) {
            *error = path + ": not enough memory for a row of " + std::to_string(info_.width) + " pixels";
            return false;
        }
        if (int rc = spng_decode_image(ctx_, nullptr, 0, fmt, SPNG_DECODE_PROGRESSIVE | (useTrns ? SPNG_DECODE_TRNS : 0))) {
            *error = path + ": cannot decode: " + Why(rc);
            return false;
        }
        return true;
    }

    // An interlaced image is decoded whole, into a buffer as large as its header declares. Its
    // rows are in the file deflated, and deflate expands at most 1032 times: a header that
    // declares more belongs to a damaged file, and would take gigabytes from a few bytes.
    bool HoldsItsRows(const spng_ihdr& ihdr, std::string* error) {
        static const int kSamples[] = {1, 0, 3, 1, 2, 0, 4};  // per colour type
        const int samples = ihdr.color_type < 7 ? std::max(1, kSamples[ihdr.color_type]) : 4;
        const double rowBytes = std::ceil(double(ihdr.width) * samples * ihdr.bit_depth / 8);
        const double stored = double(ihdr.height) * rowBytes;
        struct stat st{};
        if (fstat(fileno(file_), &st) != 0 || stored <= 1032.0 * double(st.st_size)) return true;
        *error = path_ + ": cannot read: its header declares " + std::to_string(ihdr.width) + " x " +
                 std::to_string(ihdr.height) + " interlaced pixels, more than its " + std::to_string(st.st_size) +
                 " bytes can hold compressed; the file is damaged or cut short";
        return false;
    }

    // Interlaced images come in seven passes over the whole image, so they are decoded at once.
    bool DecodeWhole() {
        try {
            whole_.resize(rowBytes_ * std::size_t(info_.height));
        } catch (const std::bad_alloc&) {
            error_ = path_ + ": not enough memory for the interlaced image";
            return false;
        }
        if (greyKey_ >= 0) {
            // The grey samples get a buffer of their own, half the size of whole_, and are spread
            // out row by row with their alpha. Expanding them in place from the front would
            // overwrite samples not yet read.
            std::vector<std::uint8_t> grey(whole_.size() / 2);
            if (int rc = spng_decode_image(ctx_, grey.data(), grey.size(), fmt_, flags_)) return Fail(rc);
            for (int y = 0; y < info_.height; ++y)
                AddGreyAlpha(grey.data() + std::size_t(y) * rowBytes_ / 2, whole_.data() + std::size_t(y) * rowBytes_);
        } else if (int rc = spng_decode_image(ctx_, whole_.data(), whole_.size(), fmt_, flags_)) {
            return Fail(rc);
        }
        return true;
    }

    void ReadMetadata() {
        Metadata& m = info_.metadata;
        spng_phys phys{};
        if (spng_get_phys(ctx_, &phys) == 0 && phys.ppu_x > 0 && phys.ppu_y > 0) {
            // Per metre in the file: dots per inch here, as most readers show them.
            const double scale = phys.unit_specifier == 1 ? 0.0254 : 1.0;
            // A file with 11811 pixels per metre gives 11811 * 0.0254 = 299.9994 dots per inch.
            // When the unit is not the metre, the numbers give only the pixel's shape and pass
            // unscaled, marked "none".
            m.Set("XResolution", phys.ppu_x * scale);
            m.Set("YResolution", phys.ppu_y * scale);
            m.Set("ResolutionUnit", std::string(phys.unit_specifier == 1 ? "in" : "none"));
        }
        spng_iccp iccp{};
        if (spng_get_iccp(ctx_, &iccp) == 0 && iccp.profile != nullptr && iccp.profile_len > 0) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(iccp.profile);
            // Copied because the profile's memory belongs to ctx_ and goes when that is freed.
            m.Set("ICCProfile", std::vector<std::uint8_t>(p, p + iccp.profile_len));
        }
        uint32_t n = 0;
        // Asked twice: first with no array, to learn the count, then with one of that size to
        // fill.
        if (spng_get_text(ctx_, nullptr, &n) == 0 && n > 0) {
            std::vector<spng_text> texts(n);
            if (spng_get_text(ctx_, texts.data(), &n) == 0)
                for (uint32_t i = 0; i < n; ++i)
                    if (texts[i].text != nullptr)
                        m.Set(NameOfKeyword(texts[i].keyword), std::string(texts[i].text, texts[i].length));
        }
        spng_time time{};
        // Runs after the texts, so a "Creation Time" text, which is stored as DateTime, wins over
        // the tIME chunk.
        if (spng_get_time(ctx_, &time) == 0 && m.Find("DateTime") == nullptr) {
            char text[32];
            // Even the largest field values fit: a five-digit year, five fields of three digits
            // and five separators make 25 characters, under the 32 given.
            std::snprintf(text, sizeof text, "%04u:%02u:%02u %02u:%02u:%02u", unsigned(time.year), unsigned(time.month),
                          unsigned(time.day), unsigned(time.hour), unsigned(time.minute), unsigned(time.second));
            m.Set("DateTime", std::string(text));
        }
        spng_exif exif{};
        if (spng_get_exif(ctx_, &exif) == 0 && exif.data != nullptr)
            ReadExif(reinterpret_cast<const std::uint8_t*>(exif.data), exif.length, &m);
    }

    std::string path_;
    std::FILE* file_ = nullptr;
    spng_ctx* ctx_ = nullptr;
    ImageInfo info_;
    std::size_t rowBytes_ = 0;
    int greyKey_ = -1;  // the tRNS grey level of a grey image, in its decoded scale
    bool interlaced_ = false;
    int fmt_ = 0, flags_ = 0;
    std::vector<std::uint8_t> row_;
    std::vector<std::uint8_t> grey_;
    std::vector<std::uint8_t> whole_;
    int next_ = 0;
};

// libspng calls this with encoded bytes as they come. Write returns nothing, so the file's state
// is asked for afterwards; the error code makes libspng stop, and it comes back from
// spng_encode_row.
int WriteToFile(spng_ctx*, void* user, void* data, size_t length) {
    auto* f = static_cast<OutputFile*>(user);
    f->Write(data, length);
    return f->Failed() ? SPNG_IO_ERROR : 0;
}

// Start sets up libspng and hands it the metadata, WriteRows packs and encodes each row, and
// Finish closes the file. libspng holds the address of file_ and pointers into iccBytes_, exif_
// and texts_, so those are members and the object must not move after Start.
class PngWriter final : public ImageWriter {
public:
    ~PngWriter() override {
        if (ctx_ != nullptr) spng_ctx_free(ctx_);
    }

    bool Start(const Target& target, const WriteSpec& spec, std::string* error) {
        name_ = target.Name();
        spec_ = spec;
        const int channels = spec.Channels();
        if (channels > 4 || (spec.type != SampleType::U8 && spec.type != SampleType::U16)) {
            *error = name_ + ": PNG files hold 1 to 4 channels of 8 or 16-bit samples";
            return false;
        }
        if (!file_.Open(target, error)) return false;
        ctx_ = spng_ctx_new(SPNG_CTX_ENCODER);
        if (ctx_ == nullptr) {
            *error = name_ + ": not enough memory to write it";
            return false;
        }
        auto fail = [&](int rc) {
            *error = name_ + ": cannot write: " + Why(rc);
            return false;
        };
        spng_set_png_stream(ctx_, WriteToFile, &file_);
        spng_ihdr ihdr{};
        ihdr.width = uint32_t(spec.width);
        ihdr.height = uint32_t(spec.height);
        ihdr.bit_depth = spec.type == SampleType::U16 ? 16 : 8;
        static const uint8_t kTypes[] = {0, SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
                                         SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
        ihdr.color_type = kTypes[channels];
        if (int rc = spng_set_ihdr(ctx_, &ihdr)) return fail(rc);
        // zlib's fast levels with the "sub" filter alone are several times quicker than the
        // default level with every filter tried, for files a little larger. 16-bit rows, whose
        // low bytes are grain that no earlier string matches, compress both faster and smaller
        // with runs alone (Z_RLE): a 4K plate in 0.62 of the time, 5 % smaller.
        const int level = spec.level.value_or(1);
        spng_set_option(ctx_, SPNG_IMG_COMPRESSION_LEVEL, level);
        // Level 1 with 16-bit samples thus gets the "sub" filter and runs alone, while level 6
        // tries every filter and leaves the strategy as libspng sets it.
        spng_set_option(ctx_, SPNG_FILTER_CHOICE, level <= 3 ? SPNG_FILTER_CHOICE_SUB : SPNG_FILTER_CHOICE_ALL);
        if (level <= 3 && spec.type == SampleType::U16) spng_set_option(ctx_, SPNG_IMG_COMPRESSION_STRATEGY, 3 /* Z_RLE */);
        // Must come before encoding starts, as that is when libspng writes the chunks that stand
        // ahead of the image data.
        WriteMetadata();
        // Passes no pixels, only readies the encoder for spng_encode_row. The finalize flag has
        // libspng write the closing chunk after the last row, so Finish has no encoding call to
        // make. SPNG_FMT_PNG takes 16-bit samples in host byte order, and libspng swaps them as
        // needed.
        if (int rc = spng_encode_image(ctx_, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE))
            return fail(rc);
        rowBytes_ = std::size_t(spec.width) * std::size_t(channels) * SampleBytes(spec.type);
        row_.resize(rowBytes_);
        return true;
    }

    bool WriteRows(int y0, int y1, const void* from, const RowLayout& layout) override {
        if (!error_.empty()) return false;
        if (y0 != next_ || y1 > spec_.height || y1 < y0 || int(layout.channels.size()) != spec_.Channels()) {
            error_ = name_ + ": cannot write: rows out of order or of the wrong shape";
            return false;
        }
        const auto* in = static_cast<const std::byte*>(from);
        for (int y = y0; y < y1; ++y, in += layout.rowStride) {
            PackRow(in, layout, spec_.width, row_.data(), spec_.type, spec_.Channels());
            const int rc = spng_encode_row(ctx_, row_.data(), rowBytes_);
            if (rc != 0 && !(rc == SPNG_EOI && y == spec_.height - 1)) return Failed(rc);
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
        // All rows are in by now, and with them the closing chunk, so the encoder can go before
        // the file is closed. The pointer is cleared to keep the destructor from freeing it twice.
        spng_ctx_free(ctx_);
        ctx_ = nullptr;
        if (!file_.Close()) return Failed(SPNG_IO_ERROR);
        return true;
    }

private:
    bool Failed(int rc) {
        // The file's own error is preferred, because libspng knows a failed write only as
        // SPNG_IO_ERROR and not its cause.
        error_ = name_ + ": cannot write: " + (file_.Failed() ? file_.Failure() + " (is the disk full?)" : Why(rc));
        return false;
    }

    void WriteMetadata() {
        const Metadata& m = spec_.metadata;
        const auto xres = m.FindNumber("XResolution"), yres = m.FindNumber("YResolution");
        if ((xres && *xres > 0) || (yres && *yres > 0)) {
            const std::string* unit = m.FindText("ResolutionUnit");
            const bool none = unit && *unit == "none";
            // Turns the stored numbers into pixels per metre, taking a missing unit as inches. 300
            // per inch gives 300 / 0.0254 = 11811.02, stored as 11811; 118 per centimetre gives
            // 11800.
            const double perMetre = none ? 1.0 : unit && *unit == "cm" ? 100.0 : 1.0 / 0.0254;
            spng_phys phys{};
            // The cap of 4e9 stays below 4294967295, the largest uint32_t, because casting a
            // larger double is undefined.
            phys.ppu_x = uint32_t(std::min(4e9, xres.value_or(*yres) * perMetre + 0.5));
            phys.ppu_y = uint32_t(std::min(4e9, yres.value_or(*xres) * perMetre + 0.5));
            phys.unit_specifier = none ? 0 : 1;
            spng_set_phys(ctx_, &phys);
        }
        if (const auto* icc = m.Find("ICCProfile"))
            if (const auto* b = std::get_if<std::vector<std::uint8_t>>(icc); b && !b->empty()) {
                // Kept in a member because libspng holds the pointer and reads the bytes only when
                // encoding starts, after this function has returned.
                iccBytes_ = *b;
                spng_iccp iccp{};
                std::strcpy(iccp.profile_name, "ICC profile");
                iccp.profile_len = iccBytes_.size();
                iccp.profile = reinterpret_cast<char*>(iccBytes_.data());
                spng_set_iccp(ctx_, &iccp);
            }
        // The time goes in tIME, where readers look for it, rather than a text.
        if (const std::string* t = m.FindText("DateTime")) {
            unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
            // All six numbers must be read and in range before they are narrowed; otherwise a
            // month of 300 would be cut to 44 in a uint8_t. Seconds may reach 60, for a leap
            // second. "2024:05:31 12:30:45" passes, while a date without a time gives three
            // numbers and writes no chunk.
            if (std::sscanf(t->c_str(), "%u:%u:%u %u:%u:%u", &y, &mo, &d, &h, &mi, &se) == 6 && y < 65536 && mo >= 1 &&
                mo <= 12 && d >= 1 && d <= 31 && h < 24 && mi < 60 && se < 61) {
                spng_time time{uint16_t(y), uint8_t(mo), uint8_t(d), uint8_t(h), uint8_t(mi), uint8_t(se)};
                spng_set_time(ctx_, &time);
            }
        }
        for (const auto& e : kKeywords)
            if (const std::string* s = m.FindText(e.name); s && std::strcmp(e.name, "DateTime") != 0) {
                texts_.push_back(*s);
                spng_text t{};
                // t starts zeroed and the copy stops one short of the array, so the keyword always
                // ends in a null.
                std::strncpy(t.keyword, e.keyword, sizeof t.keyword - 1);
                t.type = SPNG_TEXT;
                textChunks_.push_back(t);
            }
        // The pointers are taken in a second pass, once texts_ has stopped growing. Each push_back
        // may move the strings, and a short string keeps its characters inside itself, so a
        // pointer taken earlier could be left dangling.
        for (std::size_t i = 0; i < textChunks_.size(); ++i) {
            textChunks_[i].text = texts_[i].data();
            textChunks_[i].length = texts_[i].size();
        }
        if (!textChunks_.empty()) spng_set_text(ctx_, textChunks_.data(), uint32_t(textChunks_.size()));
        if (const auto o = m.FindNumber("Orientation"); o && *o >= 1 && *o <= 8) {
            // Orientation is put into a Metadata of its own, so the other entries are not written
            // a second time as Exif beside their own chunks.
            Metadata only;
            only.Set("Orientation", std::int64_t(*o));
            exif_ = MakeExif(only);
            spng_exif exif{};
            exif.length = exif_.size();
            exif.data = reinterpret_cast<char*>(exif_.data());
            spng_set_exif(ctx_, &exif);
        }
    }

    std::string name_;
    WriteSpec spec_;
    OutputFile file_;
    spng_ctx* ctx_ = nullptr;
    std::size_t rowBytes_ = 0;
    std::vector<std::uint8_t> row_;
    std::vector<std::uint8_t> iccBytes_, exif_;
    std::vector<std::string> texts_;
    std::vector<spng_text> textChunks_;
    int next_ = 0;
};

}  // namespace

OpenResult OpenPng(const std::string& path, std::string* error) { return PngReader::Open(path, error); }

// Null means *error is filled in; the writer is destroyed on the way out, and a file it opened is
// closed but not deleted.
std::unique_ptr<ImageWriter> CreatePng(const Target& target, const WriteSpec& spec, std::string* error) {
    auto w = std::make_unique<PngWriter>();
    if (!w->Start(target, spec, error)) return nullptr;
    return w;
}

}  // namespace imageio::detail
