/*
 * Converts between strided sample arrays and tightly packed rows of 16-bit RGBA pixels. ToPixels
 * goes one way; FromPixels and ColourWithAlpha go the other. Samples pass one at a time through
 * To16 and From16, except where a row already has the packed layout and is copied whole. Sizes are
 * not checked here, so the caller must supply width x height pixels and views that agree.
 */
#include "ArrayPixels.h"

#include <algorithm>
#include <cstring>

namespace tarnwick_python {
namespace {

std::uint16_t FloatTo16(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 0xFFFF;
    // Adding 0.5 before the cast truncates rounds to nearest: 0.5 becomes 32767.5 + 0.5, so 32768.
    return static_cast<std::uint16_t>(std::min(v * 65535.0f + 0.5f, 65535.0f));
}

template <class T>
T Load(const unsigned char* p) {
    T v;
    // Strides may put a sample at an unaligned address, so its bytes are copied instead of read
    // through a cast pointer.
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Store(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

std::uint16_t To16(Sample s, const unsigned char* p) {
    switch (s) {
    case Sample::U8: return static_cast<std::uint16_t>(*p * 257u);
    case Sample::U16: return Load<std::uint16_t>(p);
    case Sample::F32: return FloatTo16(Load<float>(p));
    }
    return 0;
}

void From16(Sample s, std::uint16_t v, unsigned char* p) {
    switch (s) {
    // Integer form of v / 257 rounded to nearest: 128 gives 513 / 514 = 0, 129 gives 515 / 514 =
    // 1, and 65535 gives 255.
    case Sample::U8: *p = static_cast<std::uint8_t>((2u * v + 257u) / 514u); break;
    case Sample::U16: Store<std::uint16_t>(p, v); break;
    case Sample::F32: Store<float>(p, float(v) / 65535.0f); break;
    }
}

std::size_t Bytes(Sample s) { return s == Sample::U8 ? 1 : s == Sample::U16 ? 2 : 4; }

const unsigned char* At(const ArrayView& a, int x, int y, int c) {
    return static_cast<const unsigned char*>(a.data) + y * a.strides[0] + x * a.strides[1] + c * a.strides[2];
}

unsigned char* AtMut(const ArrayView& a, int x, int y, int c) {
    return static_cast<unsigned char*>(a.data) + y * a.strides[0] + x * a.strides[1] + c * a.strides[2];
}

// Channel c (0 red .. 3 alpha) of an input pixel: grey serves red, green and blue; -1 when the
// input has no alpha.
int Source(const ArrayView& a, int c) {
    // For RGB input, c = 3 is not below 3 channels, so alpha answers -1 and PixelAt fills in
    // 0xFFFF.
    if (a.channels >= 3) return c < a.channels ? c : -1;
    if (c < 3) return 0;
    return a.channels == 2 ? 1 : -1;
}

}  // namespace

BMM_Color_64 PixelAt(const ArrayView& in, int x, int y) {
    std::uint16_t v[4];
    for (int c = 0; c < 4; ++c) {
        const int from = Source(in, c);
        v[c] = from < 0 ? 0xFFFF : To16(in.sample, At(in, x, y, from));
    }
    return BMM_Color_64{v[0], v[1], v[2], v[3]};
}

void ToPixels(const ArrayView& in, BMM_Color_64* pixels) {
    for (int y = 0; y < in.height; ++y) {
        BMM_Color_64* row = pixels + std::size_t(y) * in.width;
        // The row stride is left out of this test because each row is located separately; padded
        // or bottom-up rows still copy whole.
        if (in.sample == Sample::U16 && in.channels == 4 && in.strides[1] == 8 && in.strides[2] == 2) {
            std::memcpy(row, At(in, 0, y, 0), std::size_t(in.width) * 8);
            continue;
        }
        for (int x = 0; x < in.width; ++x) row[x] = PixelAt(in, x, y);
    }
}

void FromPixels(const BMM_Color_64* pixels, const ArrayView& out) {
    for (int y = 0; y < out.height; ++y) {
        const BMM_Color_64* row = pixels + std::size_t(y) * out.width;
        if (out.IsPixels() || (out.sample == Sample::U16 && out.strides[1] == 8 && out.strides[2] == 2)) {
            std::memcpy(AtMut(out, 0, y, 0), row, std::size_t(out.width) * 8);
            continue;
        }
        for (int x = 0; x < out.width; ++x) {
            const std::uint16_t v[4] = {row[x].r, row[x].g, row[x].b, row[x].a};
            for (int c = 0; c < 4; ++c) From16(out.sample, v[c], AtMut(out, x, y, c));
        }
    }
}

void ColourWithAlpha(const ArrayView& in, const BMM_Color_64* pixels, const ArrayView& out) {
    // Same sample type in and out (the caller sees to it): colour is copied as stored.
    const std::size_t size = Bytes(out.sample);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                unsigned char* to = AtMut(out, x, y, c);
                const unsigned char* from = At(in, x, y, Source(in, c));
                // The output may be the input array itself, where a sample is already in place;
                // memmove also allows partly overlapping samples.
                if (to != from) std::memmove(to, from, size);
            }
            From16(out.sample, pixels[std::size_t(y) * out.width + x].a, AtMut(out, x, y, 3));
        }
    }
}

}  // namespace tarnwick_python
