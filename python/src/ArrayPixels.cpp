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

// 16-bit to 8-bit, rounded: v / 257 to the nearest.
std::uint8_t To8(std::uint16_t v) { return static_cast<std::uint8_t>((2u * v + 257u) / 514u); }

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
    case Sample::U8: *p = To8(v); break;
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

// Samples packed along the row: pixel after pixel, channel after channel.
bool PackedRows(const ArrayView& a) {
    return a.strides[2] == std::ptrdiff_t(Bytes(a.sample)) && a.strides[1] == a.channels * a.strides[2];
}

// A row of packed 8-bit samples of C channels as 16-bit RGBA, as PixelAt makes each pixel (the
// channel count known to the compiler, so the loop vectorises).
template <int C>
void PackedBytesToPixels(const std::uint8_t* p, int width, BMM_Color_64* row) {
    for (int x = 0; x < width; ++x, p += C) {
        const std::uint16_t r = std::uint16_t(p[0] * 257u);
        const std::uint16_t g = C >= 3 ? std::uint16_t(p[1] * 257u) : r;
        const std::uint16_t b = C >= 3 ? std::uint16_t(p[2] * 257u) : r;
        const std::uint16_t a = C == 4 ? std::uint16_t(p[3] * 257u) : C == 2 ? std::uint16_t(p[1] * 257u) : 0xFFFF;
        row[x] = BMM_Color_64{r, g, b, a};
    }
}

bool PackedBytesToPixels(const ArrayView& in, int y, BMM_Color_64* row) {
    if (in.sample != Sample::U8 || !PackedRows(in)) return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(At(in, 0, y, 0));
    switch (in.channels) {
    case 1: PackedBytesToPixels<1>(p, in.width, row); return true;
    case 2: PackedBytesToPixels<2>(p, in.width, row); return true;
    case 3: PackedBytesToPixels<3>(p, in.width, row); return true;
    case 4: PackedBytesToPixels<4>(p, in.width, row); return true;
    }
    return false;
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
        if (in.sample == Sample::U16 && in.channels == 4 && in.strides[1] == 8 && in.strides[2] == 2) {
            std::memcpy(row, At(in, 0, y, 0), std::size_t(in.width) * 8);
            continue;
        }
        if (PackedBytesToPixels(in, y, row)) continue;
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
        if (out.sample == Sample::U8 && out.channels == 4 && PackedRows(out)) {
            auto* p = reinterpret_cast<std::uint8_t*>(AtMut(out, 0, y, 0));
            for (int x = 0; x < out.width; ++x, p += 4)
                p[0] = To8(row[x].r), p[1] = To8(row[x].g), p[2] = To8(row[x].b), p[3] = To8(row[x].a);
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
        const BMM_Color_64* row = pixels + std::size_t(y) * out.width;
        if (out.sample == Sample::U8 && in.channels >= 3 && PackedRows(in) && PackedRows(out) &&
            At(in, 0, y, 0) != AtMut(out, 0, y, 0)) {
            // Separate arrays of packed bytes: the colour copied, the alpha converted.
            const auto* from = reinterpret_cast<const std::uint8_t*>(At(in, 0, y, 0));
            auto* to = reinterpret_cast<std::uint8_t*>(AtMut(out, 0, y, 0));
            const int step = in.channels;
            for (int x = 0; x < out.width; ++x, from += step, to += 4)
                to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = To8(row[x].a);
            continue;
        }
        for (int x = 0; x < out.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                unsigned char* to = AtMut(out, x, y, c);
                const unsigned char* from = At(in, x, y, Source(in, c));
                if (to != from) std::memmove(to, from, size);
            }
            From16(out.sample, pixels[std::size_t(y) * out.width + x].a, AtMut(out, x, y, 3));
        }
    }
}

}  // namespace tarnwick_python
