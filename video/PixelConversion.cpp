// Decoded frames to 16-bit RGBA and back to an encoder's pixel format.
//
// The arithmetic is our own, sample by sample through FFmpeg's pixel format descriptors, rather
// than swscale's: its 16-bit RGB output is a little off (limited-range white comes out as 65283,
// 8-bit RGB 127 as 32507, 10-bit alpha is shifted, not scaled), which a keyer would carry into
// every frame it writes. Here white is 65535, 8-bit v is v * 257 as for images, and a YUV
// stream is converted with the matrix and range its tags state. The transfer function is
// carried, not applied: the keyer works on the stream's own code values. Formats the
// descriptors cannot read directly (palettes, floats, bit-packed) are first repacked by swscale
// into one that they can.
#include "PixelConversion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "PlanarYuv.h"
#include "YuvLevels.h"

namespace tarnwick_video {
namespace {

// Whether every component can be read and written through the descriptor: byte-aligned samples
// of at most 16 bits (with their shift), no palette, floats or bit-packing.
bool Direct(const AVPixFmtDescriptor* d) {
    // A null descriptor answers false, so callers may pass the result of a failed lookup.
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                           AV_PIX_FMT_FLAG_FLOAT)))
        return false;
    if (d->nb_components < 1 || d->nb_components > 4) return false;
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& k = d->comp[c];
        // Depth and shift together must fit the two bytes that Component reads. A 10-bit sample
        // stored in the high bits has shift 6, and 10 + 6 = 16 just passes.
        if (k.depth < 1 || k.depth + k.shift > 16 || k.step < 1) return false;
    }
    return true;
}

bool HasAlpha(const AVPixFmtDescriptor* d) { return d->flags & AV_PIX_FMT_FLAG_ALPHA; }
bool IsRgb(const AVPixFmtDescriptor* d) { return d->flags & AV_PIX_FMT_FLAG_RGB; }
// One component is plain grey, two are grey with alpha.
bool IsGray(const AVPixFmtDescriptor* d) { return !IsRgb(d) && d->nb_components <= 2; }

// One component of one row.
class Component {
public:
    // y counts rows of the component's own plane, so chroma callers pass a chroma row, not a
    // picture row. Widening y before the multiplication keeps large frames from overflowing int,
    // and a negative linesize still works.
    Component(const AVPixFmtDescriptor* d, int c, uint8_t* const* data, const int* linesize, int y)
        : k_(d->comp[c]), wide_(k_.depth + k_.shift > 8), be_(d->flags & AV_PIX_FMT_FLAG_BE),
          mask_((1u << k_.depth) - 1),
          row_(data[k_.plane] + std::ptrdiff_t(y) * linesize[k_.plane] + k_.offset) {}

    // Example: 10-bit 512 with shift 6 is stored as 0x8000, little-endian bytes 00 80; the bytes
    // are joined to 0x8000, and shifting right by 6 gives 512 again.
    uint32_t Get(int x) const {
        const uint8_t* p = row_ + std::ptrdiff_t(x) * k_.step;
        const uint32_t raw = wide_ ? (be_ ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0]) : p[0];
        return (raw >> k_.shift) & mask_;
    }
    // Writes into a sample of its own (every component the writer uses is byte-aligned here).
    void Put(int x, uint32_t v) const {
        uint8_t* p = row_ + std::ptrdiff_t(x) * k_.step;
        // Masking first keeps an oversized value from spilling past the component's bits.
        v = (v & mask_) << k_.shift;
        if (!wide_) {
            p[0] = static_cast<uint8_t>(v);
        } else if (be_) {
            p[0] = static_cast<uint8_t>(v >> 8);
            p[1] = static_cast<uint8_t>(v);
        } else {
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        }
    }

private:
    AVComponentDescriptor k_;
    bool wide_;
    bool be_;
    uint32_t mask_;
    uint8_t* row_;
};

// Scales so that the highest code becomes exactly 65535, rounding to nearest by adding half the
// divisor. At 10 bits, 1023 gives 65535 and 512 gives 32800. The product needs 64 bits at the
// greater depths.
inline uint16_t Widen(uint32_t v, int depth) {
    if (depth == 16) return static_cast<uint16_t>(v);
    if (depth == 8) return static_cast<uint16_t>(v * 257);
    const uint32_t max = (1u << depth) - 1;
    return static_cast<uint16_t>((uint64_t(v) * 65535 + max / 2) / max);
}

// The inverse of Widen, also rounded to nearest, so a widened code returns unchanged: 8-bit 127
// becomes 32639, and 32639 narrows to 127.
inline uint32_t Narrow(uint16_t v, int depth) {
    if (depth == 16) return v;
    const uint32_t max = (1u << depth) - 1;
    return static_cast<uint32_t>((uint64_t(v) * max + 32767) / 65535);
}

inline uint16_t Unit16(double v) {
    // Written as a negation so that NaN also becomes 0; converting NaN or an out-of-range double
    // to an integer is undefined.
    if (!(v > 0)) return 0;
    if (v >= 1) return 65535;
    return static_cast<uint16_t>(v * 65535.0 + 0.5);
}

// Handles RGB and grey sample by sample and returns early; YUV goes on to chroma interpolation and
// the matrix. Rows are written in order, and colour and alpha are filled separately within each.
void ToRgbaDirect(const AVFrame* in, const AVPixFmtDescriptor* d, const TwColourTags& tags, uint16_t* rgba,
                  ptrdiff_t stride) {
    const int w = in->width, h = in->height;
    uint8_t* const* data = in->data;
    const int* ls = in->linesize;
    const bool alpha = HasAlpha(d);
    // FFmpeg's descriptors list alpha last, so this is 1 for grey with alpha and 3 for RGBA or
    // YUVA. It is used just where alpha is present.
    const int alphaComp = d->nb_components - 1;
    // stride is in bytes, hence the trip through uint8_t before adding it.
    auto out = [&](int y) { return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(rgba) + y * stride); };

    if (IsRgb(d) || IsGray(d)) {
        // Grey is full range unless the stream says limited.
        const bool limitedGray = IsGray(d) && tags.range == AVCOL_RANGE_MPEG;
        const Levels levels(d->comp[0].depth, false);
        for (int y = 0; y < h; ++y) {
            uint16_t* o = out(y);
            if (IsGray(d)) {
                const Component g(d, 0, data, ls, y);
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = g.Get(x);
                    o[4 * x] = o[4 * x + 1] = o[4 * x + 2] =
                        limitedGray ? Unit16((v - levels.yOffset) / levels.yScale) : Widen(v, d->comp[0].depth);
                }
            } else {
                // Descriptors list RGB components as red, green, blue whatever their order in
                // memory, so BGR layouts need no case of their own.
                for (int c = 0; c < 3; ++c) {
                    const Component k(d, c, data, ls, y);
                    const int depth = d->comp[c].depth;
                    for (int x = 0; x < w; ++x) o[4 * x + c] = Widen(k.Get(x), depth);
                }
            }
            if (alpha) {
                const Component a(d, alphaComp, data, ls, y);
                const int depth = d->comp[alphaComp].depth;
                for (int x = 0; x < w; ++x) o[4 * x + 3] = Widen(a.Get(x), depth);
            } else {
                // Without an alpha component, every pixel is made opaque.
                for (int x = 0; x < w; ++x) o[4 * x + 3] = 65535;
            }
        }
        return;
    }

    // YUV: chroma interpolated to every pixel (cosited to the left, centred between rows).
    const Luma l = LumaOf(tags.matrix);
    // The three weights sum to 1, so green's follows from the other two.
    const double kg = 1.0 - l.kr - l.kb;
    const Levels lv(d->comp[0].depth, tags.range == AVCOL_RANGE_JPEG);
    const Levels cv(d->comp[1].depth, tags.range == AVCOL_RANGE_JPEG);
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    // Rounded up, so an odd edge still has chroma: a width of 5 with halved chroma has 3 samples.
    const int cw = AV_CEIL_RSHIFT(w, sx), ch = AV_CEIL_RSHIFT(h, sy);
    std::vector<double> cbRow(static_cast<std::size_t>(cw)), crRow(static_cast<std::size_t>(cw));
    std::vector<double> cb(static_cast<std::size_t>(w)), cr(static_cast<std::size_t>(w));
    // Puts one weighted chroma row, as signed values around 0, into cbRow and crRow. The first
    // call for a picture row must pass add = false to overwrite what the previous row left.
    auto chromaRow = [&](int cy, double weight, bool add) {
        const Component u(d, 1, data, ls, cy), v(d, 2, data, ls, cy);
        for (int x = 0; x < cw; ++x) {
            const double a = (double(u.Get(x)) - cv.cOffset) / cv.cScale * weight;
            const double b = (double(v.Get(x)) - cv.cOffset) / cv.cScale * weight;
            cbRow[x] = add ? cbRow[x] + a : a;
            crRow[x] = add ? crRow[x] + b : b;
        }
    };
    for (int y = 0; y < h; ++y) {
        if (sy == 0) {
            chromaRow(y, 1.0, false);
        } else {
            // Position of this row among the chroma rows. Row 1 gives 0.25, so it takes 0.75 of
            // chroma row 0 and 0.25 of row 1. Row 0 gives -0.25, which floor turns into y0 = -1
            // and f = 0.75; a plain cast would give 0 and a negative weight.
            const double pos = (y + 0.5) / 2.0 - 0.5;
            const int y0 = static_cast<int>(std::floor(pos));
            const double f = pos - y0;
            // Clamping repeats the edge row, so both weights still count and sum to 1 at the top
            // and bottom.
            chromaRow(std::clamp(y0, 0, ch - 1), 1.0 - f, false);
            chromaRow(std::clamp(y0 + 1, 0, ch - 1), f, true);
        }
        for (int x = 0; x < w; ++x) {
            if (sx == 0) {
                cb[x] = cbRow[x];
                cr[x] = crRow[x];
            } else if ((x & 1) == 0) {
                cb[x] = cbRow[x >> 1];
                cr[x] = crRow[x >> 1];
            } else {
                // An odd pixel lies midway between two samples. At the right edge the last sample
                // repeats: with w = 6, x = 5 gives a = 2 and b = 2.
                const int a = x >> 1, b = std::min(a + 1, cw - 1);
                cb[x] = 0.5 * (cbRow[a] + cbRow[b]);
                cr[x] = 0.5 * (crRow[a] + crRow[b]);
            }
        }
        const Component yc(d, 0, data, ls, y);
        uint16_t* o = out(y);
        for (int x = 0; x < w; ++x) {
            const double luma = (double(yc.Get(x)) - lv.yOffset) / lv.yScale;
            const double r = luma + (2 - 2 * l.kr) * cr[x];
            const double b = luma + (2 - 2 * l.kb) * cb[x];
            // Green is solved from luma = kr * r + kg * g + kb * b, using r and b before Unit16
            // clamps them, so clamping one channel does not shift another.
            const double g = (luma - l.kr * r - l.kb * b) / kg;
            o[4 * x] = Unit16(r);
            o[4 * x + 1] = Unit16(g);
            o[4 * x + 2] = Unit16(b);
        }
        if (alpha) {
            const Component a(d, 3, data, ls, y);
            const int depth = d->comp[3].depth;
            for (int x = 0; x < w; ++x) o[4 * x + 3] = Widen(a.Get(x), depth);
        } else {
            for (int x = 0; x < w; ++x) o[4 * x + 3] = 65535;
        }
    }
}

// The reverse of ToRgbaDirect, into a frame whose size, format and buffers are already set. Alpha
// is written in the first loop for every kind of format; YUV then gets its colour in a second
// pass.
void FromRgbaDirect(const uint16_t* rgba, ptrdiff_t stride, AVFrame* out, const AVPixFmtDescriptor* d,
                    const TwColourTags& tags) {
    const int w = out->width, h = out->height;
    uint8_t* const* data = out->data;
    const int* ls = out->linesize;
    auto in = [&](int y) {
        return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(rgba) + y * stride);
    };
    const bool alpha = HasAlpha(d);
    const int alphaComp = d->nb_components - 1;
    for (int y = 0; y < h; ++y) {
        const uint16_t* p = in(y);
        if (IsRgb(d) || IsGray(d)) {
            // Grey stores the red sample; green and blue are not read.
            const int colours = IsGray(d) ? 1 : 3;
            for (int c = 0; c < colours; ++c) {
                const Component k(d, c, data, ls, y);
                for (int x = 0; x < w; ++x) k.Put(x, Narrow(p[4 * x + c], d->comp[c].depth));
            }
        }
        if (alpha) {
            const Component a(d, alphaComp, data, ls, y);
            for (int x = 0; x < w; ++x) a.Put(x, Narrow(p[4 * x + 3], d->comp[alphaComp].depth));
        }
    }
    if (IsRgb(d) || IsGray(d)) return;

    // YUV: luma at every pixel; chroma filtered [1 2 1] across to its cosited sample, and averaged
    // over the two rows it lies between.
    const Luma l = LumaOf(tags.matrix);
    const double kg = 1.0 - l.kr - l.kb;
    const bool full = tags.range == AVCOL_RANGE_JPEG;
    const Levels lv(d->comp[0].depth, full), cv(d->comp[1].depth, full);
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    const int cw = AV_CEIL_RSHIFT(w, sx), ch = AV_CEIL_RSHIFT(h, sy);
    std::vector<double> cbFull(static_cast<std::size_t>(w)), crFull(static_cast<std::size_t>(w));
    std::vector<double> cbSum(static_cast<std::size_t>(cw)), crSum(static_cast<std::size_t>(cw));
    // Rounds to nearest and clamps before the cast, so overshoot stops at the end code instead of
    // wrapping when Put masks it.
    auto quantize = [](double unit, double offset, double scale, double max) {
        return static_cast<uint32_t>(std::clamp(std::floor(unit * scale + offset + 0.5), 0.0, max));
    };
    // Each turn covers one chroma row and the one or two picture rows it belongs to, so luma is
    // written on the way while chroma is summed.
    for (int cy = 0; cy < ch; ++cy) {
        std::fill(cbSum.begin(), cbSum.end(), 0.0);
        std::fill(crSum.begin(), crSum.end(), 0.0);
        // With an odd height the last chroma row has a single picture row: h = 5 and cy = 2 gives
        // min(2, 1) = 1. Dividing the sums by rows later keeps that row at full strength.
        const int rows = sy ? std::min(2, h - 2 * cy) : 1;
        for (int r = 0; r < rows; ++r) {
            const int y = (cy << sy) + r;
            const uint16_t* p = in(y);
            const Component yc(d, 0, data, ls, y);
            for (int x = 0; x < w; ++x) {
                const double R = p[4 * x] / 65535.0, G = p[4 * x + 1] / 65535.0, B = p[4 * x + 2] / 65535.0;
                const double Y = l.kr * R + kg * G + l.kb * B;
                // The divisor brings the difference into -0.5 to 0.5: for pure blue, Y is kb, and
                // (1 - kb) / (2 - 2 * kb) is 0.5. ToRgbaDirect multiplies by the same factor.
                cbFull[x] = (B - Y) / (2 - 2 * l.kb);
                crFull[x] = (R - Y) / (2 - 2 * l.kr);
                yc.Put(x, quantize(Y, lv.yOffset, lv.yScale, lv.max));
            }
            for (int x = 0; x < cw; ++x) {
                if (sx == 0) {
                    cbSum[x] += cbFull[x];
                    crSum[x] += crFull[x];
                } else {
                    // Neighbours beyond the edge are replaced by the edge pixel, so the weights
                    // still sum to 1. c itself stays below w, because cw is w halved and rounded
                    // up.
                    const int c = 2 * x, left = std::max(c - 1, 0), right = std::min(c + 1, w - 1);
                    cbSum[x] += 0.25 * cbFull[left] + 0.5 * cbFull[c] + 0.25 * cbFull[right];
                    crSum[x] += 0.25 * crFull[left] + 0.5 * crFull[c] + 0.25 * crFull[right];
                }
            }
        }
        const Component u(d, 1, data, ls, cy), v(d, 2, data, ls, cy);
        for (int x = 0; x < cw; ++x) {
            u.Put(x, quantize(cbSum[x] / rows, cv.cOffset, cv.cScale, cv.max));
            v.Put(x, quantize(crSum[x] / rows, cv.cOffset, cv.cScale, cv.max));
        }
    }
}

// A format swscale repacks a frame into when the descriptors cannot read it directly.
AVPixelFormat ReadableFormat(const AVPixFmtDescriptor* d) {
    const bool alpha = HasAlpha(d);
    if (IsRgb(d) || (d->flags & AV_PIX_FMT_FLAG_PAL)) {
        // More than 8 bits, or floats, go to 16-bit samples so that the repacking does not cut
        // them down to 8.
        const bool deep = d->comp[0].depth > 8 || (d->flags & AV_PIX_FMT_FLAG_FLOAT);
        if (deep) return alpha ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGB48LE;
        // Palette entries carry alpha of their own, so palettes are given an alpha channel.
        return alpha || (d->flags & AV_PIX_FMT_FLAG_PAL) ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    }
    if (IsGray(d)) return alpha ? AV_PIX_FMT_YA16LE : AV_PIX_FMT_GRAY16LE;
    // Full-size chroma planes, so after repacking there is no chroma left to interpolate.
    return alpha ? AV_PIX_FMT_YUVA444P16LE : AV_PIX_FMT_YUV444P16LE;
}

}  // namespace

// Tries the planar YUV path, then the descriptor path, and repacks through swscale as the last
// resort. The converter is touched in that last case alone. Returns false with *error set on
// failure.
bool ToRgba(TwVideoConverter* c, const TwVideoFrame& f, uint16_t* rgba, ptrdiff_t stride, std::string* error) {
    const AVFrame* in = f.frame;
    const auto format = static_cast<AVPixelFormat>(in->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (IsPlanarYuv(d)) {
        PlanarYuvToRgba(in, d, f.tags, rgba, stride);
        return true;
    }
    if (Direct(d)) {
        ToRgbaDirect(in, d, f.tags, rgba, stride);
        return true;
    }
    if (!d) return *error = "frames of an unknown pixel format", false;
    // Repacked first, into a format read sample by sample.
    const AVPixelFormat to = ReadableFormat(d);
    // Reuses the context while size and formats stay the same and replaces it when they change, so
    // one converter must not serve two threads at once. Source and target sizes are equal: this
    // changes the layout, not the scale.
    c->toRgba = sws_getCachedContext(c->toRgba, in->width, in->height, format, in->width, in->height, to,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr,
                                     nullptr, nullptr);
    AVFrame* tmp = av_frame_alloc();
    if (!c->toRgba || !tmp) {
        av_frame_free(&tmp);
        *error = std::string("cannot convert frames of pixel format ") + d->name;
        return false;
    }
    // Size and format have to be set before av_frame_get_buffer, which works out the planes from
    // them.
    tmp->width = in->width;
    tmp->height = in->height;
    tmp->format = to;
    if (av_frame_get_buffer(tmp, 0) < 0) {
        av_frame_free(&tmp);
        return *error = "out of memory for a frame", false;
    }
    sws_scale(c->toRgba, in->data, in->linesize, 0, in->height, tmp->data, tmp->linesize);
    // From here the frame takes the same two paths as a directly readable one, with the original
    // stream's tags.
    const AVPixFmtDescriptor* repacked = av_pix_fmt_desc_get(to);
    if (IsPlanarYuv(repacked))
        PlanarYuvToRgba(tmp, repacked, f.tags, rgba, stride);
    else
        ToRgbaDirect(tmp, repacked, f.tags, rgba, stride);
    av_frame_free(&tmp);
    return true;
}

// Returns a new frame that the caller must free, or null with *error set. With a pool the pixels
// live in a pooled buffer; without one the frame allocates its own.
AVFrame* FromRgba(TwVideoConverter*, const uint16_t* rgba, ptrdiff_t stride, int w, int h, AVPixelFormat to,
                  const TwColourTags& tags, std::string* error, AVBufferPool* pool) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(to);
    // Writing has no repacking step, so a format that Direct refuses is an error here. An unknown
    // format has no descriptor and is reported as "?".
    if (!Direct(d)) return *error = std::string("cannot write frames of pixel format ") + (d ? d->name : "?"), nullptr;
    AVFrame* out = av_frame_alloc();
    if (!out) return *error = "out of memory", nullptr;
    out->width = w;
    out->height = h;
    out->format = to;
    bool ok = false;
    if (pool) {
        // Once in buf[0] the buffer belongs to the frame, so freeing the frame, here on failure or
        // later by the caller, returns it to the pool. The pool's buffers must be large enough for
        // w x h at kFrameAlign, as av_image_fill_arrays merely computes plane pointers.
        out->buf[0] = av_buffer_pool_get(pool);
        ok = out->buf[0] && av_image_fill_arrays(out->data, out->linesize, out->buf[0]->data, to, w, h, kFrameAlign) >= 0;
    } else {
        ok = av_frame_get_buffer(out, 0) >= 0;
    }
    if (!ok) {
        av_frame_free(&out);
        *error = "out of memory for a " + std::to_string(w) + " x " + std::to_string(h) + " frame";
        return nullptr;
    }
    if (IsPlanarYuv(d))
        RgbaToPlanarYuv(rgba, stride, out, d, tags);
    else
        FromRgbaDirect(rgba, stride, out, d, tags);
    return out;
}

void FreeConverter(TwVideoConverter* c) {
    if (!c) return;
    // A context that was never created is null, which sws_freeContext accepts.
    sws_freeContext(c->toRgba);
    sws_freeContext(c->fromRgba);
    delete c;
}

}  // namespace tarnwick_video
