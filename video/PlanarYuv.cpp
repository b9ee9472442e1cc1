// Planar YUV to 16-bit RGBA and back, a row at a time. Each row is gathered into float arrays
// first (chroma interpolated or filtered as the general conversion does it), so that the loops
// doing the per-pixel arithmetic are plain and vectorise; the file is built with -O3 for that.
// On x86-64 each conversion is built twice, for the baseline instruction set and for AVX2, and
// the one the processor can run is chosen when the module loads; the row loops are inlined into
// both, and no multiply and add are fused, so the two compute the same values.
#include "PlanarYuv.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "YuvLevels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define TARNWICK_WITH_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define TARNWICK_WITH_AVX2
#endif

namespace tarnwick_video {
namespace {

template <class T>
const T* RowOf(const AVFrame* f, int plane, int y) {
    return reinterpret_cast<const T*>(f->data[plane] + std::ptrdiff_t(y) * f->linesize[plane]);
}

template <class T>
T* RowOf(AVFrame* f, int plane, int y) {
    return reinterpret_cast<T*>(f->data[plane] + std::ptrdiff_t(y) * f->linesize[plane]);
}

// A unit value on the 16-bit scale, rounded: 0 at or below 0, 65535 at or above 1.
inline uint16_t Unit16(float v) {
    float s = v * 65535.0f + 0.5f;
    s = s < 0.0f ? 0.0f : s;
    s = s > 65535.0f ? 65535.0f : s;
    return static_cast<uint16_t>(static_cast<int32_t>(s));
}

// A value on the code value scale, rounded and held within 0..max.
inline int32_t Code(float v, float max) {
    float s = v + 0.5f;
    s = s < 0.0f ? 0.0f : s;
    s = s > max ? max : s;
    return static_cast<int32_t>(s);
}

template <class T>
[[gnu::always_inline]] inline void ToRgbaRows(const AVFrame* in, const AVPixFmtDescriptor* d, const TwColourTags& tags, uint16_t* rgba,
                std::ptrdiff_t stride) {
    const int w = in->width, h = in->height;
    const int depth = d->comp[0].depth;
    const uint32_t mask = (1u << depth) - 1;
    const Luma l = LumaOf(tags.matrix);
    const double kg = 1.0 - l.kr - l.kb;
    const Levels lv(depth, tags.range == AVCOL_RANGE_JPEG);
    // Code values to unit values as v * scale + offset; then R, G and B from luma and chroma.
    const float yScale = float(1.0 / lv.yScale), yOffset = float(-lv.yOffset / lv.yScale);
    const float cScale = float(1.0 / lv.cScale), cOffset = float(-lv.cOffset / lv.cScale);
    const float rCr = float(2 - 2 * l.kr), bCb = float(2 - 2 * l.kb);
    const float gCb = float(-l.kb * (2 - 2 * l.kb) / kg), gCr = float(-l.kr * (2 - 2 * l.kr) / kg);
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    const int cw = AV_CEIL_RSHIFT(w, sx), ch = AV_CEIL_RSHIFT(h, sy);
    const bool alpha = d->flags & AV_PIX_FMT_FLAG_ALPHA;

    // Chroma rows in code values (one spare sample to the right), then at every pixel.
    std::vector<float> rows(std::size_t(cw + 1) * 2), full(sx ? std::size_t(w) * 2 : 0);
    float* cbRow = rows.data();
    float* crRow = cbRow + cw + 1;
    float* cb = sx ? full.data() : cbRow;
    float* cr = sx ? full.data() + w : crRow;
    // n-bit alpha scaled to 16 bits, rounded, by table.
    std::vector<uint16_t> widen;
    if (alpha && depth != 8 && depth != 16) {
        widen.resize(std::size_t(mask) + 1);
        for (uint32_t v = 0; v <= mask; ++v) widen[v] = static_cast<uint16_t>((uint64_t(v) * 65535 + mask / 2) / mask);
    }

    for (int y = 0; y < h; ++y) {
        if (sy == 0) {
            const T *u = RowOf<T>(in, 1, y), *v = RowOf<T>(in, 2, y);
            for (int x = 0; x < cw; ++x) {
                cbRow[x] = float(u[x] & mask);
                crRow[x] = float(v[x] & mask);
            }
        } else {
            // Chroma sits between two rows: a quarter of the way from the nearer one.
            const int near = y >> 1, far = std::clamp((y & 1) ? near + 1 : near - 1, 0, ch - 1);
            const T *u0 = RowOf<T>(in, 1, std::min(near, ch - 1)), *v0 = RowOf<T>(in, 2, std::min(near, ch - 1));
            const T *u1 = RowOf<T>(in, 1, far), *v1 = RowOf<T>(in, 2, far);
            for (int x = 0; x < cw; ++x) {
                cbRow[x] = 0.75f * float(u0[x] & mask) + 0.25f * float(u1[x] & mask);
                crRow[x] = 0.75f * float(v0[x] & mask) + 0.25f * float(v1[x] & mask);
            }
        }
        if (sx) {
            // Cosited to the left: even pixels take their sample, odd ones the mean of two.
            cbRow[cw] = cbRow[cw - 1];
            crRow[cw] = crRow[cw - 1];
            const int pairs = w / 2;
            for (int i = 0; i < pairs; ++i) {
                cb[2 * i] = cbRow[i];
                cb[2 * i + 1] = 0.5f * (cbRow[i] + cbRow[i + 1]);
                cr[2 * i] = crRow[i];
                cr[2 * i + 1] = 0.5f * (crRow[i] + crRow[i + 1]);
            }
            if (w & 1) {
                cb[w - 1] = cbRow[cw - 1];
                cr[w - 1] = crRow[cw - 1];
            }
        }
        const T* luma = RowOf<T>(in, 0, y);
        uint16_t* o = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(rgba) + y * stride);
        for (int x = 0; x < w; ++x) {
            const float lum = float(luma[x] & mask) * yScale + yOffset;
            const float b = cb[x] * cScale + cOffset, r = cr[x] * cScale + cOffset;
            o[4 * x] = Unit16(lum + rCr * r);
            o[4 * x + 1] = Unit16(lum + gCb * b + gCr * r);
            o[4 * x + 2] = Unit16(lum + bCb * b);
            o[4 * x + 3] = 65535;
        }
        if (alpha) {
            const T* a = RowOf<T>(in, 3, y);
            if (depth == 16)
                for (int x = 0; x < w; ++x) o[4 * x + 3] = a[x];
            else if (depth == 8)
                for (int x = 0; x < w; ++x) o[4 * x + 3] = static_cast<uint16_t>(a[x] * 257);
            else
                for (int x = 0; x < w; ++x) o[4 * x + 3] = widen[a[x] & mask];
        }
    }
}

template <class T>
[[gnu::always_inline]] inline void FromRgbaRows(const uint16_t* rgba, std::ptrdiff_t stride, AVFrame* out, const AVPixFmtDescriptor* d,
                  const TwColourTags& tags) {
    const int w = out->width, h = out->height;
    const int depth = d->comp[0].depth;
    const uint32_t codeMax = (1u << depth) - 1;
    const Luma l = LumaOf(tags.matrix);
    const float kr = float(l.kr), kb = float(l.kb), kg = float(1.0 - l.kr - l.kb);
    const float cbOf = float(1.0 / (2 - 2 * l.kb)), crOf = float(1.0 / (2 - 2 * l.kr));
    const Levels lv(depth, tags.range == AVCOL_RANGE_JPEG);
    const float yScale = float(lv.yScale), yOffset = float(lv.yOffset);
    const float cScale = float(lv.cScale), cOffset = float(lv.cOffset), max = float(lv.max);
    const float unit = float(1.0 / 65535.0);
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    const int cw = AV_CEIL_RSHIFT(w, sx), ch = AV_CEIL_RSHIFT(h, sy);
    const bool alpha = d->flags & AV_PIX_FMT_FLAG_ALPHA;
    auto in = [&](int y) {
        return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(rgba) + y * stride);
    };

    // Each row's chroma at every pixel, with a copy of its edge sample on either side.
    std::vector<float> buf(std::size_t(w + 2) * 2 + std::size_t(cw) * 2);
    float* cbPad = buf.data();
    float* crPad = cbPad + w + 2;
    float* cbSum = crPad + w + 2;
    float* crSum = cbSum + cw;
    float* cbFull = cbPad + 1;
    float* crFull = crPad + 1;

    for (int cy = 0; cy < ch; ++cy) {
        std::fill(cbSum, cbSum + cw, 0.0f);
        std::fill(crSum, crSum + cw, 0.0f);
        const int rows = sy ? std::min(2, h - 2 * cy) : 1;
        for (int r = 0; r < rows; ++r) {
            const int y = (cy << sy) + r;
            const uint16_t* p = in(y);
            T* yo = RowOf<T>(out, 0, y);
            for (int x = 0; x < w; ++x) {
                const float R = float(p[4 * x]) * unit, G = float(p[4 * x + 1]) * unit, B = float(p[4 * x + 2]) * unit;
                const float Y = kr * R + kg * G + kb * B;
                cbFull[x] = (B - Y) * cbOf;
                crFull[x] = (R - Y) * crOf;
                yo[x] = static_cast<T>(Code(Y * yScale + yOffset, max));
            }
            if (sx == 0) {
                for (int x = 0; x < cw; ++x) {
                    cbSum[x] += cbFull[x];
                    crSum[x] += crFull[x];
                }
            } else {
                // [1 2 1] across, centred on each cosited sample.
                cbPad[0] = cbFull[0];
                crPad[0] = crFull[0];
                cbFull[w] = cbFull[w - 1];
                crFull[w] = crFull[w - 1];
                for (int i = 0; i < cw; ++i) {
                    cbSum[i] += 0.25f * cbPad[2 * i] + 0.5f * cbPad[2 * i + 1] + 0.25f * cbPad[2 * i + 2];
                    crSum[i] += 0.25f * crPad[2 * i] + 0.5f * crPad[2 * i + 1] + 0.25f * crPad[2 * i + 2];
                }
            }
            if (alpha) {
                T* ao = RowOf<T>(out, 3, y);
                if (depth == 16) {
                    for (int x = 0; x < w; ++x) ao[x] = static_cast<T>(p[4 * x + 3]);
                } else {
                    // (v * max + 32767) / 65535, exactly, in a form that vectorises.
                    for (int x = 0; x < w; ++x) {
                        const uint32_t t = uint32_t(p[4 * x + 3]) * codeMax + 32767;
                        ao[x] = static_cast<T>((t + 1 + (t >> 16)) >> 16);
                    }
                }
            }
        }
        const float share = 1.0f / float(rows);
        T *uo = RowOf<T>(out, 1, cy), *vo = RowOf<T>(out, 2, cy);
        for (int x = 0; x < cw; ++x) {
            uo[x] = static_cast<T>(Code(cbSum[x] * share * cScale + cOffset, max));
            vo[x] = static_cast<T>(Code(crSum[x] * share * cScale + cOffset, max));
        }
    }
}

bool NativeOrder(const AVPixFmtDescriptor* d) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (d->flags & AV_PIX_FMT_FLAG_BE) != 0;
#else
    return (d->flags & AV_PIX_FMT_FLAG_BE) == 0;
#endif
}

TARNWICK_WITH_AVX2 void ToRgba8(const AVFrame* in, const AVPixFmtDescriptor* d, const TwColourTags& tags,
                                uint16_t* rgba, std::ptrdiff_t stride) {
    ToRgbaRows<uint8_t>(in, d, tags, rgba, stride);
}

TARNWICK_WITH_AVX2 void ToRgba16(const AVFrame* in, const AVPixFmtDescriptor* d, const TwColourTags& tags,
                                 uint16_t* rgba, std::ptrdiff_t stride) {
    ToRgbaRows<uint16_t>(in, d, tags, rgba, stride);
}

TARNWICK_WITH_AVX2 void FromRgba8(const uint16_t* rgba, std::ptrdiff_t stride, AVFrame* out,
                                  const AVPixFmtDescriptor* d, const TwColourTags& tags) {
    FromRgbaRows<uint8_t>(rgba, stride, out, d, tags);
}

TARNWICK_WITH_AVX2 void FromRgba16(const uint16_t* rgba, std::ptrdiff_t stride, AVFrame* out,
                                   const AVPixFmtDescriptor* d, const TwColourTags& tags) {
    FromRgbaRows<uint16_t>(rgba, stride, out, d, tags);
}

}  // namespace

bool IsPlanarYuv(const AVPixFmtDescriptor* d) {
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL |
                           AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT)))
        return false;
    if (!(d->flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
    const bool alpha = d->flags & AV_PIX_FMT_FLAG_ALPHA;
    if (d->nb_components != (alpha ? 4 : 3)) return false;
    const int depth = d->comp[0].depth;
    if (depth < 8 || depth > 16 || (depth > 8 && !NativeOrder(d))) return false;
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& k = d->comp[c];
        if (k.plane != c || k.depth != depth || k.shift != 0 || k.offset != 0 || k.step != (depth > 8 ? 2 : 1))
            return false;
    }
    return d->log2_chroma_w <= 1 && d->log2_chroma_h <= 1;
}

void PlanarYuvToRgba(const AVFrame* in, const AVPixFmtDescriptor* d, const TwColourTags& tags, uint16_t* rgba,
                     ptrdiff_t stride) {
    if (d->comp[0].depth > 8)
        ToRgba16(in, d, tags, rgba, stride);
    else
        ToRgba8(in, d, tags, rgba, stride);
}

void RgbaToPlanarYuv(const uint16_t* rgba, ptrdiff_t stride, AVFrame* out, const AVPixFmtDescriptor* d,
                     const TwColourTags& tags) {
    if (d->comp[0].depth > 8)
        FromRgba16(rgba, stride, out, d, tags);
    else
        FromRgba8(rgba, stride, out, d, tags);
}

}  // namespace tarnwick_video
