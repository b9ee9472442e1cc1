// The module's one export: the table of VideoApi.h, over the reader, writer and converters.
// No exception leaves the module; each call answers its failure value instead.
#include <new>

#include "PixelConversion.h"
#include "VideoReader.h"
#include "VideoWriter.h"

// The handle owns its reader through the unique_ptr, so deleting the handle destroys the reader
// too and CloseReader needs nothing more.
struct TwVideoReader {
    std::unique_ptr<tarnwick_video::VideoReader> reader;
};
struct TwVideoWriter {
    std::unique_ptr<tarnwick_video::VideoWriter> writer;
};

namespace tarnwick_video {
namespace {

// Runs f and passes its result through; if f throws, the message goes to the caller's buffer and
// failure is returned. R is named explicitly where the failure value alone would deduce the wrong
// type, as with nullptr.
template <class R, class F>
R Guarded(R failure, char* error, std::size_t size, F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        SetError(error, size, "out of memory");
    } catch (const std::exception& e) {
        SetError(error, size, e.what());
    }
    return failure;
}

// The text sits in a static buffer, so the caller must not free it. The numbers come from macros
// and name the headers this was compiled against, not the libraries loaded at run time.
const char* Versions() {
    static char text[160];
    std::snprintf(text, sizeof text, "libavformat %s, libavcodec %s, libswscale %s", AV_STRINGIFY(LIBAVFORMAT_VERSION),
                  AV_STRINGIFY(LIBAVCODEC_VERSION), AV_STRINGIFY(LIBSWSCALE_VERSION));
    return text;
}

TwVideoReader* OpenReader(const char* path, TwVideoInfo* info, char* error, size_t size) {
    return Guarded<TwVideoReader*>(nullptr, error, size, [&]() -> TwVideoReader* {
        std::string why;
        auto r = VideoReader::Open(path, info, &why);
        if (!r) return SetError(error, size, why), nullptr;
        // If this allocation throws, r still owns the reader and closes it while the exception
        // travels to Guarded.
        return new TwVideoReader{std::move(r)};
    });
}

void CloseReader(TwVideoReader* r) { delete r; }

// A negative result means failure and fills the error buffer; other codes from Read reach the
// caller unchanged.
int ReadFrame(TwVideoReader* r, int64_t frame, TwVideoFrame** out, int64_t* index, char* error, size_t size) {
    return Guarded(-1, error, size, [&] {
        std::string why;
        const int rc = r->reader->Read(frame, out, index, &why);
        if (rc < 0) SetError(error, size, why);
        return rc;
    });
}

int64_t FramePts(const TwVideoReader* r, int64_t index) { return r->reader->Pts(index); }

// Failure is negative because 0 is a valid frame index.
int64_t FrameOfTimecode(const TwVideoReader* r, const char* tc, char* error, size_t size) {
    return Guarded<int64_t>(-1, error, size, [&]() -> int64_t {
        std::string why;
        const int64_t f = r->reader->FrameOfTimecode(tc, &why);
        if (f < 0) SetError(error, size, why);
        return f;
    });
}

// SetError serves here as a bounded copy: the timecode is cut to fit size and terminated. An
// exception's text would land in the same buffer.
void TimecodeOfFrame(const TwVideoReader* r, int64_t index, char* out, size_t size) {
    Guarded(0, out, size, [&] {
        SetError(out, size, r->reader->TimecodeOfFrame(index));
        return 0;
    });
}

// Allocation failure gives null without a message. The contexts start null; ToRgba creates its own
// when a format first needs repacking.
TwVideoConverter* NewConverter() { return new (std::nothrow) TwVideoConverter; }

// Returns 1 on success and 0 on failure. The caller supplies rgba, with four 16-bit samples per
// pixel and stride counted in bytes.
int ConvertFrame(TwVideoConverter* c, const TwVideoFrame* f, uint16_t* rgba, ptrdiff_t stride, char* error,
                 size_t size) {
    return Guarded(0, error, size, [&] {
        std::string why;
        if (!ToRgba(c, *f, rgba, stride, &why)) return SetError(error, size, why), 0;
        return 1;
    });
}

// The AVFrame goes first, because deleting the handle frees just the struct and would leak the
// frame and its buffer references.
void ReleaseFrame(TwVideoFrame* f) {
    if (!f) return;
    av_frame_free(&f->frame);
    delete f;
}

TwVideoWriter* OpenWriter(const TwVideoWriteSpec* spec, char* error, size_t size) {
    return Guarded<TwVideoWriter*>(nullptr, error, size, [&]() -> TwVideoWriter* {
        std::string why;
        auto w = VideoWriter::Open(*spec, &why);
        if (!w) return SetError(error, size, why), nullptr;
        return new TwVideoWriter{std::move(w)};
    });
}

// On success the caller holds the picture and gives it back through ReleasePicture.
TwVideoPicture* MakePicture(TwVideoWriter* w, TwVideoConverter* c, const uint16_t* rgba, ptrdiff_t stride, int64_t pts,
                            char* error, size_t size) {
    return Guarded<TwVideoPicture*>(nullptr, error, size, [&]() -> TwVideoPicture* {
        std::string why;
        TwVideoPicture* p = w->writer->Make(c, rgba, stride, pts, &why);
        if (!p) SetError(error, size, why);
        return p;
    });
}

void ReleasePicture(TwVideoPicture* p) {
    if (!p) return;
    av_frame_free(&p->frame);
    delete p;
}

int WritePicture(TwVideoWriter* w, TwVideoPicture* p, char* error, size_t size) {
    return Guarded(0, error, size, [&] {
        std::string why;
        if (!w->writer->Write(p, &why)) return SetError(error, size, why), 0;
        return 1;
    });
}

// Finishing leaves the handle alive, so CloseWriter is still needed afterwards to free it.
int FinishWriter(TwVideoWriter* w, double endSeconds, char* error, size_t size) {
    return Guarded(0, error, size, [&] {
        std::string why;
        if (!w->writer->Finish(endSeconds, &why)) return SetError(error, size, why), 0;
        return 1;
    });
}

void CloseWriter(TwVideoWriter* w) { delete w; }

int64_t AudioStreamsWritten(const TwVideoWriter* w) { return w->writer->AudioStreams(); }

const char* WriterNotes(const TwVideoWriter* w) { return w->writer->Notes().c_str(); }

// Initialised by position, so the order must match the fields of TwVideoApi; a new entry has to go
// in the same place in both.
constexpr TwVideoApi kApi = {
    TW_VIDEO_API_VERSION, Versions, OpenReader, CloseReader, ReadFrame, FramePts, FrameOfTimecode, TimecodeOfFrame,
    NewConverter, FreeConverter, ConvertFrame, ReleaseFrame, OpenWriter, MakePicture, ReleasePicture, WritePicture,
    FinishWriter, CloseWriter, AudioStreamsWritten, WriterNotes,
};

}  // namespace
}  // namespace tarnwick_video

// The version must match exactly, since a caller built with another table layout would call
// through the wrong slots. A refused caller gets null and the log level stays as it was.
extern "C" __attribute__((visibility("default"))) const TwVideoApi* TwVideoGetApi(int version) {
    if (version != TW_VIDEO_API_VERSION) return nullptr;
    // FFmpeg's own messages would interleave with the progress bar; errors come back as text.
    av_log_set_level(AV_LOG_QUIET);
    return &tarnwick_video::kApi;
}
