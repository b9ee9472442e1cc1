#include "viewer/FrameImages.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "tarnhost/Bitmaps.h"

namespace tarnwick_desktop {

void ForRowBands(int height, const std::function<void(int, int)>& rows, int threads) {
    if (height <= 0) return;
    if (threads <= 0) threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    // Allows at most one thread per 64 rows, so small heights stay on the calling thread: 200 rows
    // get at most 3 threads, in bands of 67, 67 and 66.
    threads = std::min(threads, std::max(1, height / 64));
    if (threads <= 1) {
        rows(0, height);
        return;
    }
    std::vector<std::thread> pool;
    const int band = (height + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const int first = t * band, last = std::min(height, first + band);
        if (first < last) pool.emplace_back(rows, first, last);
    }
    // The caller works on the first band itself. The joins below must finish before returning,
    // because callers pass lambdas that capture their locals by reference.
    rows(0, std::min(height, band));
    for (auto& t : pool) t.join();
}

namespace {

bool Reusable(const QImage& image, int w, int h) {
    // A shared image would make scanLine copy its data while several bands are writing, so one
    // that is not detached is replaced beforehand.
    return image.width() == w && image.height() == h && image.format() == QImage::Format_RGB32 && image.isDetached();
}

void Prepare(QImage& into, int w, int h) {
    if (!Reusable(into, w, h)) into = QImage(w, h, QImage::Format_RGB32);
}

}  // namespace

void ComposeArea(const Bitmap& frame, const DisplaySampling& s, bool sampled, QImage* over, QImage* matte) {
    const int w = s.target.width(), h = s.target.height();
    if (over) Prepare(*over, w, h);
    if (matte) Prepare(*matte, w, h);
    const BMM_Color_64* pixels = tarnhost::Pixels(frame);
    if (!pixels || w <= 0 || h <= 0 || (over && over->isNull()) || (matte && matte->isNull())) return;
    const std::size_t stride = static_cast<std::size_t>(frame.Width());
    ForRowBands(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const int frameRow = s.rows[y];
            // A sampled bitmap is laid out like the picture and is indexed by x and y; a whole
            // frame is indexed through the tables.
            const BMM_Color_64* row = pixels + (sampled ? static_cast<std::size_t>(y) * w : frameRow * stride);
            QRgb* o = over ? reinterpret_cast<QRgb*>(over->scanLine(y)) : nullptr;
            QRgb* m = matte ? reinterpret_cast<QRgb*>(matte->scanLine(y)) : nullptr;
            const bool oddRow = (frameRow / kCheckerSquare) & 1;
            for (int x = 0; x < w; ++x) {
                const int frameColumn = s.columns[x];
                const BMM_Color_64& p = row[sampled ? x : frameColumn];
                // Rounds 16-bit alpha to 8 bits: 65535 gives 255 and 32768 gives 128.
                const unsigned a = (p.a + 128u) / 257u;
                if (m) m[x] = qRgb(static_cast<int>(a), static_cast<int>(a), static_cast<int>(a));
                if (!o) continue;
                // The squares follow frame coordinates even for sampled pixels, so the pattern
                // moves and scales with the image.
                const unsigned checker = (((frameColumn / kCheckerSquare) & 1) != oddRow) ? 153u : 204u;
                const unsigned back = checker * (255u - a);
                // Blends in 8 bits with rounding: high byte 255 at alpha 128 over 204 is (32640 +
                // 25908 + 127) / 255 = 230.
                auto mix = [&](unsigned c16) { return static_cast<int>(((c16 >> 8) * a + back + 127u) / 255u); };
                o[x] = qRgb(mix(p.r), mix(p.g), mix(p.b));
            }
        }
    });
}

namespace {

// Runs `pixel(frameRow, frameColumn, p, out)` for every device pixel of the target.
template <class PerPixel>
void EachPixel(const Bitmap& frame, const DisplaySampling& s, bool sampled, QImage* into, PerPixel pixel) {
    const int w = s.target.width(), h = s.target.height();
    Prepare(*into, w, h);
    const BMM_Color_64* pixels = tarnhost::Pixels(frame);
    if (!pixels || w <= 0 || h <= 0 || into->isNull()) return;
    const std::size_t stride = static_cast<std::size_t>(frame.Width());
    ForRowBands(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const int frameRow = s.rows[y];
            const BMM_Color_64* row = pixels + (sampled ? static_cast<std::size_t>(y) * w : frameRow * stride);
            QRgb* o = reinterpret_cast<QRgb*>(into->scanLine(y));
            for (int x = 0; x < w; ++x) o[x] = pixel(frameRow, s.columns[x], row[sampled ? x : s.columns[x]]);
        }
    });
}

unsigned Checker(int row, int column) {
    return (((column / kCheckerSquare) & 1) != ((row / kCheckerSquare) & 1)) ? 153u : 204u;
}

}  // namespace

void ComposeChannel(const Bitmap& keyed, const DisplaySampling& s, bool sampled, Channel channel, QImage* into) {
    EachPixel(keyed, s, sampled, into, [channel](int, int, const BMM_Color_64& p) {
        const int v = (channel == Channel::Red ? p.r : channel == Channel::Green ? p.g : p.b) >> 8;
        return qRgb(v, v, v);
    });
}

void ComposeTint(const Bitmap& keyed, const DisplaySampling& s, bool sampled, QRgb tint, QImage* into) {
    const unsigned tr = qRed(tint), tg = qGreen(tint), tb = qBlue(tint);
    EachPixel(keyed, s, sampled, into, [=](int, int, const BMM_Color_64& p) {
        const unsigned k = (255u - (p.a + 128u) / 257u) / 2;  // half the tint where fully keyed
        auto mix = [k](unsigned c16, unsigned t) { return static_cast<int>(((c16 >> 8) * (255u - k) + t * k + 127u) / 255u); };
        return qRgb(mix(p.r, tr), mix(p.g, tg), mix(p.b, tb));
    });
}

void ComposeOver(const Bitmap& keyed, const DisplaySampling& s, bool sampled, const Backdrop& backdrop,
                 const Bitmap* plate, QImage* into) {
    const BMM_Color_64* platePixels = plate ? tarnhost::Pixels(*plate) : nullptr;
    const int pw = plate ? plate->Width() : 0, ph = plate ? plate->Height() : 0;
    EachPixel(keyed, s, sampled, into, [&](int row, int column, const BMM_Color_64& p) {
        unsigned back[3];
        if (backdrop.kind == Backdrop::Kind::Colour) {
            back[0] = qRed(backdrop.colour), back[1] = qGreen(backdrop.colour), back[2] = qBlue(backdrop.colour);
        } else if (platePixels && row < ph && column < pw) {
            const BMM_Color_64& b = platePixels[static_cast<std::size_t>(row) * pw + column];
            back[0] = b.r >> 8, back[1] = b.g >> 8, back[2] = b.b >> 8;
        } else {
            back[0] = back[1] = back[2] = Checker(row, column);
        }
        const unsigned a = (p.a + 128u) / 257u;
        auto mix = [a](unsigned c16, unsigned b) { return static_cast<int>(((c16 >> 8) * a + b * (255u - a) + 127u) / 255u); };
        return qRgb(mix(p.r, back[0]), mix(p.g, back[1]), mix(p.b, back[2]));
    });
}

void SampleFrame(const Bitmap& frame, const DisplaySampling& s, Bitmap& into) {
    const BMM_Color_64* src = tarnhost::Pixels(frame);
    BMM_Color_64* dst = tarnhost::Pixels(into);
    const int w = s.target.width(), h = s.target.height();
    if (!src || !dst || into.Width() != w || into.Height() != h) return;
    const std::size_t stride = static_cast<std::size_t>(frame.Width());
    ForRowBands(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const BMM_Color_64* row = src + s.rows[y] * stride;
            BMM_Color_64* out = dst + static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x) out[x] = row[s.columns[x]];
        }
    });
}

std::optional<std::array<int, 3>> PickColor(const Bitmap& frame, int x, int y, int size) {
    const int w = frame.Width(), h = frame.Height();
    const BMM_Color_64* pixels = tarnhost::Pixels(frame);
    if (!pixels || x < 0 || y < 0 || x >= w || y >= h) return std::nullopt;
    size = std::max(1, size);
    // An even size reaches one pixel further right and down: size 4 at x = 10 covers 9 to 12, size
    // 3 covers 9 to 11.
    const int x0 = std::max(0, x - (size - 1) / 2), x1 = std::min(w, x - (size - 1) / 2 + size);
    const int y0 = std::max(0, y - (size - 1) / 2), y1 = std::min(h, y - (size - 1) / 2 + size);
    std::uint64_t sum[3] = {0, 0, 0};
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
            const BMM_Color_64& p = pixels[static_cast<std::size_t>(yy) * w + xx];
            sum[0] += p.r;
            sum[1] += p.g;
            sum[2] += p.b;
        }
    const std::uint64_t n = static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0);
    std::array<int, 3> rgb{};
    // The clipped square still contains the clicked pixel, so n is at least 1. Adding n / 2 rounds
    // the mean before its high byte is taken.
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<int>(((sum[c] + n / 2) / n) >> 8);
    return rgb;
}

void CopyPixels(const Bitmap& from, Bitmap& to) {
    const BMM_Color_64* src = tarnhost::Pixels(from);
    BMM_Color_64* dst = tarnhost::Pixels(to);
    const int w = from.Width(), h = from.Height();
    if (!src || !dst || to.Width() != w || to.Height() != h) return;
    ForRowBands(h, [&](int first, int last) {
        const std::size_t at = static_cast<std::size_t>(first) * w;
        std::memcpy(dst + at, src + at, static_cast<std::size_t>(last - first) * w * sizeof(BMM_Color_64));
    });
}

}  // namespace tarnwick_desktop
