// JPEG through libjpeg-turbo: grey and colour (YCbCr or RGB) files decoded a row at a time,
// with the JFIF density, ICC profile, Exif orientation and texts, and a comment carried. A file
// whose data is cut short or damaged fails rather than being filled in grey. CMYK and YCCK files
// go to OpenImageIO.
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "Codecs.h"
#include "Exif.h"
#include "OutputFile.h"
#include "Samples.h"

namespace imageio::detail {
namespace {

// libjpeg reports through these: a fatal error jumps back to the call that started the work,
// messages are kept rather than printed, and warnings about damaged data mark the file damaged.
struct ErrorManager {
    // pub must stay the first member: libjpeg hands the callbacks a pointer to it, and they cast
    // that pointer to the whole ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    // Text of the first warning that counts as damage. Empty means none so far, and ReadRows tests
    // it after each row.
    char damage[JMSG_LENGTH_MAX] = {};
};

// libjpeg requires error_exit never to return. The text is formatted before the jump and stays in
// the ErrorManager, where the caller reads it once its Try function has answered false.
void ErrorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// libjpeg passes -1 for a warning and 0 or more for a trace. A warning does not stop the decoding,
// so nothing jumps here: the text waits in damage until the reader looks at it.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    ++cinfo->err->num_warnings;
    // Stray bytes between markers and an unknown Adobe transform leave the pixels intact; every
    // other warning means the data was cut short or damaged, and libjpeg would fill in the rest.
    const int code = cinfo->err->msg_code;
    if (code == JWRN_EXTRANEOUS_DATA || code == JWRN_ADOBE_XFORM) return;
    if (e->damage[0] == '\0') (*cinfo->err->format_message)(cinfo, e->damage);
}

void OutputMessage(j_common_ptr) {}

// jpeg_std_error fills the whole table with defaults, among them an error_exit that ends the
// process, so the three replacements must come after it.
void InstallErrors(ErrorManager& e) {
    jpeg_std_error(&e.pub);
    e.pub.error_exit = ErrorExit;
    e.pub.emit_message = EmitMessage;
    e.pub.output_message = OutputMessage;
}

// Every call into libjpeg goes through one of these: a fatal error longjmps back here, to a
// frame that holds nothing a jump could leave half-done, and the call answers false.
bool TryStartReading(j_decompress_ptr c, ErrorManager* e, std::FILE* f) {
    if (setjmp(e->jump)) return false;
    jpeg_create_decompress(c);
    jpeg_stdio_src(c, f);
    // Markers are kept only if asked for before the header is read. The limit 0xFFFF is above the
    // 65533 bytes one marker can carry, since its two-byte length counts itself, so none is
    // clipped. APP1 brings Exif, and APP2 the pieces that jpeg_read_icc_profile joins.
    jpeg_save_markers(c, JPEG_COM, 0xFFFF);
    jpeg_save_markers(c, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(c, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(c, TRUE);
    return true;
}
bool TryStartDecompress(j_decompress_ptr c, ErrorManager* e) {
    if (setjmp(e->jump)) return false;
    jpeg_start_decompress(c);
    return true;
}
bool TryReadIcc(j_decompress_ptr c, ErrorManager* e, JOCTET** icc, unsigned int* len) {
    if (setjmp(e->jump)) return false;
    // False both after a fatal error and when the file has no profile. On success libjpeg has
    // allocated *icc with malloc, and the caller must free it.
    return jpeg_read_icc_profile(c, icc, len) != 0;
}
bool TryReadScanline(j_decompress_ptr c, ErrorManager* e, JSAMPROW row, bool* ended) {
    if (setjmp(e->jump)) return false;
    *ended = jpeg_read_scanlines(c, &row, 1) != 1;
    return true;
}
bool TryFinishDecompress(j_decompress_ptr c, ErrorManager* e) {
    if (setjmp(e->jump)) return false;
    jpeg_finish_decompress(c);
    return true;
}
struct CompressSettings {
    JDIMENSION width, height;
    int components, quality, densityUnit;
    UINT16 xDensity, yDensity;
};
// The order matters. jpeg_create_compress clears the struct apart from fields such as err, so dest
// is set after it. jpeg_set_defaults reads in_color_space and resets quality and density, so both
// follow it. jpeg_start_compress calls InitDestination and writes the file header, so the density
// must be in place by then.
bool TryStartCompress(j_compress_ptr c, ErrorManager* e, jpeg_destination_mgr* dest, const CompressSettings* s) {
    if (setjmp(e->jump)) return false;
    jpeg_create_compress(c);
    c->dest = dest;
    c->image_width = s->width;
    c->image_height = s->height;
    c->input_components = s->components;
    c->in_color_space = s->components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, s->quality, TRUE);
    if (s->densityUnit != 0) {
        c->density_unit = UINT8(s->densityUnit);
        c->X_density = s->xDensity;
        c->Y_density = s->yDensity;
    }
    jpeg_start_compress(c, TRUE);
    return true;
}
// Works only between jpeg_start_compress and the first scanline; at other times libjpeg raises an
// error and this answers false.
bool TryWriteMarker(j_compress_ptr c, ErrorManager* e, int marker, const JOCTET* data, unsigned int len) {
    if (setjmp(e->jump)) return false;
    jpeg_write_marker(c, marker, data, len);
    return true;
}
// libjpeg spreads the profile over as many APP2 markers as it needs, so Start sets no size limit
// on it.
bool TryWriteIcc(j_compress_ptr c, ErrorManager* e, const JOCTET* data, unsigned int len) {
    if (setjmp(e->jump)) return false;
    jpeg_write_icc_profile(c, data, len);
    return true;
}
bool TryWriteScanline(j_compress_ptr c, ErrorManager* e, JSAMPROW row) {
    if (setjmp(e->jump)) return false;
    // The count returned needs no test: EmptyBuffer answers TRUE each time, so libjpeg does not
    // stop for want of room.
    jpeg_write_scanlines(c, &row, 1);
    return true;
}
bool TryFinishCompress(j_compress_ptr c, ErrorManager* e) {
    if (setjmp(e->jump)) return false;
    jpeg_finish_compress(c);
    return true;
}

class JpegReader final : public ImageReader {
public:
    ~JpegReader() override {
        if (created_) jpeg_destroy_decompress(&cinfo_);
        if (file_ != nullptr) std::fclose(file_);
    }

    // On failure r.reader stays null, and the half-built reader is destroyed on return, which
    // closes its file. r.unsupported sets a CMYK or YCCK file apart from a broken one.
    static OpenResult Open(const std::string& path, std::string* error) {
        OpenResult r;
        auto self = std::make_unique<JpegReader>();
        if (!self->Start(path, error, &r.unsupported)) return r;
        r.reader = std::move(self);
        return r;
    }

    const ImageInfo& Info() const override { return info_; }

    bool ReadRows(int y0, int y1, void* into, const RowLayout& layout) override {
        if (!error_.empty()) return false;
        if (!CheckLayout(layout, info_.channels, path_, &error_)) return false;
        // y0 may lie ahead of the current row but not behind it. After rows 0 to 9, a call with y0
        // = 20 and y1 = 30 decodes rows 10 to 19, drops them, and unpacks 20 to 29; a call with y0
        // = 5 is refused.
        if (y0 < int(cinfo_.output_scanline) || y1 > info_.height || y1 < y0) {
            error_ = path_ + ": rows are read top to bottom, once";
            return false;
        }
        auto* out = static_cast<std::byte*>(into);
        while (int(cinfo_.output_scanline) < y1) {
            const bool wanted = int(cinfo_.output_scanline) >= y0;
            bool ended = false;
            if (!TryReadScanline(&cinfo_, &errors_, row_.data(), &ended)) {
                error_ = path_ + ": cannot decode: " + errors_.message;
                return false;
            }
            if (ended) {
                error_ = path_ + ": cannot decode: the data ends early";
                return false;
            }
            // libjpeg reports success here even for a row it had to make up, so the damage text is
            // the only sign. The test comes before UnpackRow to keep such a row from the caller,
            // and covers skipped rows too.
            if (errors_.damage[0] != '\0') {
                error_ = path_ + ": cannot decode: " + errors_.damage;
                return false;
            }
            if (!wanted) continue;
            UnpackRow(row_.data(), SampleType::U8, info_.channels, info_.width, out, layout);
            out += layout.rowStride;
        }
        // The last row does not bring libjpeg to the end marker; finishing does, and may raise an
        // error or a warning of its own, so both are tested again. finished_ stops a later
        // ReadRows(height, height) from finishing twice, which libjpeg treats as an error.
        if (int(cinfo_.output_scanline) == info_.height && !finished_) {
            finished_ = true;
            if (!TryFinishDecompress(&cinfo_, &errors_)) {
                error_ = path_ + ": cannot decode: " + errors_.message;
                return false;
            }
            if (errors_.damage[0] != '\0') {
                error_ = path_ + ": cannot decode: " + errors_.damage;
                return false;
            }
        }
        return true;
    }

private:
    bool Start(const std::string& path, std::string* error, bool* unsupported) {
        path_ = path;
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr) {
            *error = path + ": cannot read: " + std::strerror(errno);
            return false;
        }
        cinfo_.err = &errors_.pub;
        InstallErrors(errors_);
        created_ = true;  // jpeg_destroy copes with a half-made object
        if (!TryStartReading(&cinfo_, &errors_, file_)) {
            *error = path + ": cannot read: " + errors_.message;
            return false;
        }
        if (cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK) {
            *unsupported = true;
            *error = "CMYK";
            return false;
        }
        const bool grey = cinfo_.jpeg_color_space == JCS_GRAYSCALE;
        cinfo_.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        ReadMetadata();
        if (!HoldsItsScans(error)) return false;
        if (!TryStartDecompress(&cinfo_, &errors_)) {
            *error = path + ": cannot read: " + errors_.message;
            return false;
        }
        info_.format = "jpeg";
        info_.width = int(cinfo_.output_width);
        info_.height = int(cinfo_.output_height);
        info_.channels = grey ? 1 : 3;
        info_.type = SampleType::U8;
        info_.channelNames = DefaultChannelNames(info_.channels);
        info_.fullWidth = info_.width;
        info_.fullHeight = info_.height;
        info_.rowsPerChunk = int(cinfo_.rec_outbuf_height) * 8;
        row_.resize(std::size_t(info_.width) * std::size_t(info_.channels));
        return true;
    }

    // A progressive file (or one of several scans) is decoded into a buffer of every block's
    // coefficients, 128 bytes a block, before its first row: libjpeg allocates it as the header
    // declares. With Huffman coding each block costs at least one bit in the scan that carries
    // its DC coefficient, so a file of n bytes holds at most 8 n blocks; a header that declares
    // more belongs to a damaged file, and would take gigabytes from a few hundred bytes.
    // Arithmetic coding can code a flat block in far less than a bit, so it has no such bound.
    bool HoldsItsScans(std::string* error) {
        if (cinfo_.arith_code || (!cinfo_.progressive_mode && !jpeg_has_multiple_scans(&cinfo_))) return true;
        struct stat st{};
        if (fstat(fileno(file_), &st) != 0) return true;
        double blocks = 0;
        for (int c = 0; c < cinfo_.num_components; ++c)
            blocks += double(cinfo_.comp_info[c].width_in_blocks) * double(cinfo_.comp_info[c].height_in_blocks);
        if (blocks <= 8.0 * double(st.st_size)) return true;
        *error = path_ + ": cannot read: its header declares " + std::to_string(cinfo_.image_width) + " x " +
                 std::to_string(cinfo_.image_height) + " pixels in " + std::to_string(std::int64_t(blocks)) +
                 " blocks, more than its " + std::to_string(st.st_size) +
                 " bytes can hold in several scans; the file is damaged or cut short";
        return false;
    }

    void ReadMetadata() {
        Metadata& m = info_.metadata;
        // The length is tested before the six prefix bytes are compared, so a short marker is not
        // read past its end. A marker with the prefix and nothing after it is passed over.
        for (jpeg_saved_marker_ptr p = cinfo_.marker_list; p != nullptr; p = p->next)
            if (p->marker == JPEG_APP0 + 1 && p->data_length > 6 && std::memcmp(p->data, "Exif\0\0", 6) == 0)
                ReadExif(p->data + 6, p->data_length - 6, &m);
        // Runs after the Exif pass, so a description found there stands. Among several comments
        // the first is taken.
        for (jpeg_saved_marker_ptr p = cinfo_.marker_list; p != nullptr; p = p->next)
            if (p->marker == JPEG_COM && m.Find("ImageDescription") == nullptr)
                m.Set("ImageDescription", std::string(reinterpret_cast<const char*>(p->data), p->data_length));
        // With a density unit of 0 the two numbers give only the shape of a pixel, not a
        // resolution, so they are left out.
        if (cinfo_.saw_JFIF_marker && cinfo_.X_density > 0 && cinfo_.Y_density > 0 && cinfo_.density_unit != 0) {
            m.Set("XResolution", double(cinfo_.X_density));
            m.Set("YResolution", double(cinfo_.Y_density));
            m.Set("ResolutionUnit", std::string(cinfo_.density_unit == 2 ? "cm" : "in"));
        }
        JOCTET* icc = nullptr;
        unsigned int len = 0;
        if (TryReadIcc(&cinfo_, &errors_, &icc, &len) && icc != nullptr) {
            m.Set("ICCProfile", std::vector<std::uint8_t>(icc, icc + len));
            std::free(icc);
        }
    }

    std::string path_;
    std::FILE* file_ = nullptr;
    jpeg_decompress_struct cinfo_{};
    ErrorManager errors_;
    bool created_ = false;
    bool finished_ = false;
    ImageInfo info_;
    std::vector<std::uint8_t> row_;
};

// libjpeg's destination onto an OutputFile, through a buffer of its own.
struct Destination {
    // First member for the same reason as in ErrorManager: cinfo->dest points at it, and the
    // callbacks cast it back.
    jpeg_destination_mgr pub;
    OutputFile* file;
    JOCTET buffer[1 << 16];
};

void InitDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
}

// libjpeg calls this when the buffer is full and expects all of it to be written, whatever
// free_in_buffer says. A failed write is not reported here: OutputFile keeps it, and WriteRows or
// Finish brings it out.
boolean EmptyBuffer(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->file->Write(d->buffer, sizeof d->buffer);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
    return TRUE;
}

// Called from jpeg_finish_compress for the part-filled buffer: with 65000 of its 65536 bytes free,
// 536 are written. The file stays open for Finish to close.
void TermDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->file->Write(d->buffer, sizeof d->buffer - d->pub.free_in_buffer);
}

// Each row goes through PackRow into row_, through libjpeg into the buffer of dest_, and on to
// file_. The calls run Start, then WriteRows from the top without gaps, then Finish. cinfo_ points
// at errors_ and dest_, so the object must not move after Start.
class JpegWriter final : public ImageWriter {
public:
    ~JpegWriter() override {
        if (created_) jpeg_destroy_compress(&cinfo_);
    }

    bool Start(const Target& target, const WriteSpec& spec, std::string* error) {
        name_ = target.Name();
        spec_ = spec;
        // Tested before Open, which empties an existing file, so a refused image leaves the old
        // file as it was.
        if ((spec.Channels() != 1 && spec.Channels() != 3) || spec.type != SampleType::U8) {
            *error = name_ + ": JPEG files hold 1 or 3 channels of 8-bit samples";
            return false;
        }
        if (!file_.Open(target, error)) return false;
        cinfo_.err = &errors_.pub;
        InstallErrors(errors_);
        created_ = true;
        dest_.file = &file_;
        dest_.pub.init_destination = InitDestination;
        dest_.pub.empty_output_buffer = EmptyBuffer;
        dest_.pub.term_destination = TermDestination;
        // The level serves as the JPEG quality: 95 when none is given, while 0 becomes 1 and 250
        // becomes 100.
        CompressSettings settings{JDIMENSION(spec.width), JDIMENSION(spec.height), spec.Channels(),
                                  std::clamp(spec.level.value_or(95), 1, 100), 0, 0, 0};
        const Metadata& m = spec.metadata;
        const auto xres = m.FindNumber("XResolution"), yres = m.FindNumber("YResolution");
        const std::string* unit = m.FindText("ResolutionUnit");
        if (xres && yres && *xres > 0 && *yres > 0 && *xres < 65536 && *yres < 65536 && !(unit && *unit == "none")) {
            // A missing unit counts as inches. Adding 0.5 before the cast rounds to the nearest
            // whole number: 299.6 becomes 300.1 and is stored as 300.
            settings.densityUnit = unit && *unit == "cm" ? 2 : 1;
            settings.xDensity = UINT16(*xres + 0.5);
            settings.yDensity = UINT16(*yres + 0.5);
        }
        auto failed = [&] {
            *error = name_ + ": cannot write: " + errors_.message;
            return false;
        };
        if (!TryStartCompress(&cinfo_, &errors_, &dest_.pub, &settings)) return failed();
        const std::vector<std::uint8_t> exif = MakeExif(m);
        // The prefix and the block must fit in one marker. A block of 65526 bytes makes 65532 and
        // is written; one of 65527 makes 65533 and is left out, and the image is written without
        // it.
        if (!exif.empty() && exif.size() + 6 < 65533) {
            std::vector<std::uint8_t> app1{'E', 'x', 'i', 'f', 0, 0};
            app1.insert(app1.end(), exif.begin(), exif.end());
            if (!TryWriteMarker(&cinfo_, &errors_, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()))) return failed();
        }
        if (const auto* icc = m.Find("ICCProfile"))
            if (const auto* b = std::get_if<std::vector<std::uint8_t>>(icc); b && !b->empty())
                if (!TryWriteIcc(&cinfo_, &errors_, b->data(), unsigned(b->size()))) return failed();
        if (const std::string* d = m.FindText("ImageDescription"); d && !d->empty() && d->size() < 65533)
            if (!TryWriteMarker(&cinfo_, &errors_, JPEG_COM, reinterpret_cast<const JOCTET*>(d->data()), unsigned(d->size())))
                return failed();
        row_.resize(std::size_t(spec.width) * std::size_t(spec.Channels()));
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
            PackRow(in, layout, spec_.width, row_.data(), SampleType::U8, spec_.Channels());
            if (!TryWriteScanline(&cinfo_, &errors_, row_.data())) {
                error_ = name_ + ": cannot write: " + errors_.message;
                return false;
            }
        }
        next_ = y1;
        // When a write to the file has failed, Failed() runs, fills error_ and answers false.
        // libjpeg has no knowledge of such a failure, so it is looked for here.
        return !file_.Failed() || Failed();
    }

    bool Finish() override {
        if (!error_.empty()) return false;
        if (next_ != spec_.height) {
            error_ = name_ + ": cannot write: only " + std::to_string(next_) + " of " + std::to_string(spec_.height) +
                     " rows were given";
            return false;
        }
        // This sends the last coded bytes through TermDestination into file_, so Close must come
        // after it; a write that fails here shows in what Close answers.
        if (!TryFinishCompress(&cinfo_, &errors_)) {
            error_ = name_ + ": cannot write: " + errors_.message;
            return false;
        }
        if (!file_.Close()) return Failed();
        return true;
    }

private:
    bool Failed() {
        error_ = name_ + ": cannot write: " + file_.Failure() + " (is the disk full?)";
        return false;
    }

    std::string name_;
    WriteSpec spec_;
    OutputFile file_;
    jpeg_compress_struct cinfo_{};
    ErrorManager errors_;
    Destination dest_{};
    bool created_ = false;
    std::vector<std::uint8_t> row_;
    int next_ = 0;
};

}  // namespace

OpenResult OpenJpeg(const std::string& path, std::string* error) { return JpegReader::Open(path, error); }

// When Start fails the writer is destroyed here, which closes a file it opened but does not remove
// it from the disk.
std::unique_ptr<ImageWriter> CreateJpeg(const Target& target, const WriteSpec& spec, std::string* error) {
    auto w = std::make_unique<JpegWriter>();
    if (!w->Start(target, spec, error)) return nullptr;
    return w;
}

}  // namespace imageio::detail
