#include "pipeline/StreamedFrame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "frames/BitmapPool.h"
#include "frames/OutputPixels.h"
#include "outputs/ImageFiles.h"
#include "outputs/SafeOutput.h"
#include "pipeline/FrameWork.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {
namespace {

constexpr std::size_t kBandBytes = std::size_t{2} << 20;

// Rows a band: about kBandBytes of pixels, whole chunks of the file, and a multiple of 32 rows so
// that every band starts on a square of the preview's checkerboard (16 rows a square) where the
// whole frame's row would.
int BandRows(int width, int height, int chunkRows) {
    const std::size_t rowBytes = sizeof(BMM_Color_64) * std::size_t(std::max(width, 1));
    const std::size_t unit = std::lcm(std::size_t(std::max(chunkRows, 1)), std::size_t{32});
    const std::size_t rows = (std::max<std::size_t>(1, kBandBytes / rowBytes) + unit - 1) / unit * unit;
    return static_cast<int>(std::min<std::size_t>(rows, std::size_t(std::max(height, 1))));
}

// Memory from the worker's pool, kept there for its next frame.
class PooledBuffer {
public:
    PooledBuffer(BitmapPool* pool, std::size_t bytes)
        : pool_(pool), buffer_(pool ? pool->TakeBuffer(BitmapPool::kPixelOffset + bytes)
                                    : PageBuffer(BitmapPool::kPixelOffset + bytes)) {}
    ~PooledBuffer() {
        if (pool_) pool_->Give(std::move(buffer_));
    }
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;
    template <typename T>
    T* As() const {
        return reinterpret_cast<T*>(buffer_.data() + BitmapPool::kPixelOffset);
    }

private:
    BitmapPool* pool_;
    PageBuffer buffer_;
};

// 16-bit samples `channels` a pixel, `pixelStride` apart, as WriteImage hands them over.
imageio::RowLayout Samples(int channels, int pixelStride, int width) {
    imageio::RowLayout layout{imageio::SampleType::U16, {}, std::ptrdiff_t(pixelStride) * 2,
                              std::ptrdiff_t(pixelStride) * 2 * width};
    for (int c = 0; c < channels; ++c) layout.channels.push_back(c);
    return layout;
}

}  // namespace

bool RunStreams(const OutputOptions& out) { return out.stages.empty() && !out.colour && !out.wholeFrames; }

namespace {

// One input's rows as a streamed frame reads them: from its file a band at a time, or copied
// from a still every frame shares, held whole.
class InputRows {
public:
    // Empty with *error empty when the input is one that is read whole; empty with *error when
    // it cannot be read.
    static std::unique_ptr<InputRows> Open(const std::string& path, const LoadedImage* held, std::string* error) {
        auto rows = std::unique_ptr<InputRows>(new InputRows);
        if (held) {
            const ImageOrigin& o = held->origin;
            const bool plain = (o.depth == Depth::U8 || o.depth == Depth::U16) && !o.stored && !o.ownColour;
            if (!plain || !held->bitmap || tarnhost::Pixels(*held->bitmap) == nullptr) return nullptr;
            rows->held_ = held;
        } else if (!(rows->reader_ = RowReader::Open(path, error))) {
            return nullptr;
        }
        return rows;
    }
    int Width() const { return held_ ? held_->bitmap->Width() : reader_->Width(); }
    int Height() const { return held_ ? held_->bitmap->Height() : reader_->Height(); }
    int ChunkRows() const { return held_ ? 1 : reader_->ChunkRows(); }
    const ImageOrigin& Origin() const { return held_ ? held_->origin : reader_->Origin(); }
    // The still's bitmap, which a pass that only reads it (FG) is given as it is; null for a file.
    const Bitmap* Held() const { return held_ ? held_->bitmap.get() : nullptr; }
    bool Read(int y0, int y1, BMM_Color_64* rows, std::string* error) {
        if (reader_) return reader_->Read(y0, y1, rows, error);
        const std::size_t w = std::size_t(Width());
        std::memcpy(rows, tarnhost::Pixels(*held_->bitmap) + std::size_t(y0) * w,
                    std::size_t(y1 - y0) * w * sizeof(BMM_Color_64));
        return true;
    }
    void Close() { reader_.reset(); }

private:
    InputRows() = default;
    std::unique_ptr<RowReader> reader_;
    const LoadedImage* held_ = nullptr;
};

}  // namespace

std::optional<FrameOutcome> StreamFrame(const FrameFiles& files, const std::vector<const LoadedImage*>& held,
                                        const OutputOptions& out, Worker& worker, const StreamedPass& pass) {
    std::string error;
    if (files.inputs.empty() || files.inputs.size() > 2) return std::nullopt;
    // The inputs are opened in the order a whole frame's are read, so the same one is said first.
    std::vector<std::unique_ptr<InputRows>> readers;
    for (std::size_t k = 0; k < files.inputs.size(); ++k) {
        readers.push_back(InputRows::Open(files.inputs[k], k < held.size() ? held[k] : nullptr, &error));
        if (!readers.back()) {
            if (error.empty()) return std::nullopt;
            return FrameOutcome::Fail(error);
        }
    }
    InputRows* const reader = readers.back().get();
    InputRows* const foreground = readers.size() == 2 ? readers.front().get() : nullptr;
    const std::string& input = files.inputs.back();
    ImageOrigin origin = reader->Origin();
    const int w = reader->Width(), h = reader->Height();
    if (foreground) {
        if (foreground->Width() != w || foreground->Height() != h)
            return FrameOutcome::Fail(SizeMismatch(files.inputs.front(), foreground->Width(), foreground->Height(),
                                                   input, w, h));
        // The result holds foreground pixels too: it keeps the deeper of the two inputs' depths.
        origin.depth = DeeperDepth(origin.depth, foreground->Origin().depth);
    }
    const int bandRows = BandRows(w, h, reader->ChunkRows());
    const std::size_t bandPixels = std::size_t(bandRows) * std::size_t(w);

    // The outputs are made in the order WriteFrameOutputs makes them, and so put in place.
    OutputSet set;
    const std::string mainTemp = set.Add(files.output);
    WriteOptions plain = out.write;
    plain.premultiplied = false;
    plain.keepStored = false;
    std::unique_ptr<imageio::ImageWriter> preview, matte;
    std::unique_ptr<PooledBuffer> previewBand;
    if (files.preview && out.formats.preview) {
        previewBand = std::make_unique<PooledBuffer>(worker.pool, bandPixels * 3 * sizeof(std::uint16_t));
        preview = CreateImageWriter(set.Add(*files.preview), *files.preview, *out.formats.preview, w, h, 3, origin,
                                    plain, &error);
        if (!preview) return FrameOutcome::Fail(error);
    }
    if (files.matte && out.formats.matte) {
        matte = CreateImageWriter(set.Add(*files.matte), *files.matte, *out.formats.matte, w, h, 1, origin, plain,
                                  &error);
        if (!matte) return FrameOutcome::Fail(error);
    }
    WriteOptions mainOptions = out.write;
    mainOptions.premultiplied = out.premultiply;
    const int channels = out.formats.main.storesAlpha ? 4 : 3;
    auto main = CreateImageWriter(mainTemp, files.output, out.formats.main, w, h, channels, origin, mainOptions, &error);
    if (!main) return FrameOutcome::Fail(error);

    const imageio::RowLayout previewLayout = Samples(3, 3, w), matteLayout = Samples(1, 4, w),
                             mainLayout = Samples(channels, 4, w);
    // The first failure of either side is the frame's: the pass then finds its row refused.
    std::string failed;
    tarnhost::RowStream stream;
    stream.bandRows = bandRows;
    stream.fill = [&](int y0, int y1, BMM_Color_64* rows) { return reader->Read(y0, y1, rows, &failed); };
    stream.drain = [&](int y0, int y1, BMM_Color_64* rows) {
        auto put = [&](imageio::ImageWriter& writer, const void* samples, const imageio::RowLayout& layout) {
            if (writer.WriteRows(y0, y1, samples, layout)) return true;
            failed = writer.Error();
            return false;
        };
        if (preview) {
            PreviewPixels(rows, w, y1 - y0, 3, previewBand->As<std::uint16_t>());
            if (!put(*preview, previewBand->As<std::uint16_t>(), previewLayout)) return false;
        }
        if (matte && !put(*matte, reinterpret_cast<const std::uint16_t*>(rows) + 3, matteLayout)) return false;
        if (out.premultiply) Premultiply(rows, std::size_t(y1 - y0) * std::size_t(w));
        return put(*main, rows, mainLayout);
    };
    const PooledBuffer band(worker.pool, bandPixels * sizeof(BMM_Color_64));
    auto bitmap = tarnhost::CreateStreamedBitmap(band.As<BMM_Color_64>(), w, h, std::move(stream));
    if (!bitmap) return FrameOutcome::Fail(input + ": cannot make a bitmap of its rows");

    // FG goes down its own rows as the pass reads them; nothing of it is written. A still FG is
    // read where it lies, as every frame's pass reads it.
    std::unique_ptr<PooledBuffer> foregroundBand;
    std::unique_ptr<Bitmap> foregroundRows;
    const Bitmap* fg = foreground ? foreground->Held() : nullptr;
    if (foreground && !fg) {
        const int rows = BandRows(w, h, foreground->ChunkRows());
        foregroundBand = std::make_unique<PooledBuffer>(worker.pool, std::size_t(rows) * std::size_t(w) *
                                                                         sizeof(BMM_Color_64));
        tarnhost::RowStream read;
        read.bandRows = rows;
        read.fill = [&](int y0, int y1, BMM_Color_64* into) { return foreground->Read(y0, y1, into, &failed); };
        read.drain = [](int, int, BMM_Color_64*) { return true; };
        foregroundRows = tarnhost::CreateStreamedBitmap(foregroundBand->As<BMM_Color_64>(), w, h, std::move(read));
        if (!foregroundRows) return FrameOutcome::Fail(files.inputs.front() + ": cannot make a bitmap of its rows");
        fg = foregroundRows.get();
    }

    FrameOutcome done = pass(*bitmap, fg);
    // A decoder's or encoder's failure is what stopped the pass: it names the file.
    if (!failed.empty()) return FrameOutcome::Fail(failed);
    if (done.kind != FrameOutcome::Done) return done;
    if (!tarnhost::FinishStream(*bitmap)) return FrameOutcome::Fail(failed);
    for (auto* writer : {preview.get(), matte.get(), main.get()})
        if (writer && !writer->Finish()) return FrameOutcome::Fail(writer->Error());
    preview.reset();
    matte.reset();
    main.reset();
    foregroundRows.reset();
    readers.clear();
    ReleaseCodecScratch();
    // With --skip-existing a frame that runs was not finished, and what it left is replaced.
    if (!set.Commit(out.overwrite || out.skipExisting, &error)) return FrameOutcome::Fail(error);
    return done;
}

}  // namespace tarnwick_engine
