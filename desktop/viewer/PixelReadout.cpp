#include "viewer/PixelReadout.h"

#include <QStringList>
#include <cmath>
#include <cstring>

#include "tarnhost/Bitmaps.h"

namespace tarnwick_desktop {

using tarnwick_engine::Depth;

float HalfToFloat(std::uint16_t h) {
    const int sign = h >> 15, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float v;
    if (exponent == 0) v = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31) v = mantissa ? NAN : INFINITY;
    else v = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    return sign ? -v : v;
}

namespace {

const BMM_Color_64& PixelOf(const Bitmap& b, int x, int y) {
    return tarnhost::Pixels(b)[static_cast<std::size_t>(y) * b.Width() + x];
}

// The kept float sample of colour channel c, when the reader kept them.
std::optional<float> StoredSample(const tarnwick_engine::StoredSamples& s, int c, int x, int y) {
    if (x >= s.width || y >= s.height) return std::nullopt;
    const int input = s.inputChannels < 3 ? 0 : c;
    const int k = s.KeptIndex(input);
    if (k < 0) return std::nullopt;
    const std::byte* p = s.Row(y) + (static_cast<std::size_t>(x) * s.Stride() + k) * s.SampleBytes();
    if (s.depth == Depth::Half) {
        std::uint16_t h;
        std::memcpy(&h, p, 2);
        return HalfToFloat(h);
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

}  // namespace

QString StoredColour(const Bitmap& source, const tarnwick_engine::ImageOrigin* origin, int x, int y) {
    const BMM_Color_64& p = PixelOf(source, x, y);
    const int v[3] = {p.r, p.g, p.b};
    const Depth depth = origin ? origin->depth : Depth::U16;
    QStringList parts;
    if (depth == Depth::U8) {
        for (int c : v) parts << QString::number((c + 128) / 257);
        return QStringLiteral("8-bit ") + parts.join(' ');
    }
    if (depth == Depth::U16) {
        for (int c : v) parts << QString::number(c);
        return QStringLiteral("16-bit ") + parts.join(' ');
    }
    const char* name = depth == Depth::Half ? "half " : "float ";
    for (int c = 0; c < 3; ++c) {
        std::optional<float> f = origin->stored ? StoredSample(*origin->stored, c, x, y) : std::nullopt;
        // Without the kept samples: the 16-bit value the frame was keyed from (clamped to 0..1).
        parts << QString::number(f ? *f : v[c] / 65535.0, 'g', f ? 7 : 5);
    }
    return QString::fromLatin1(name) + parts.join(' ');
}

QString DescribePixel(const Bitmap& source, const tarnwick_engine::ImageOrigin* origin, const Bitmap* keyed,
                      const std::optional<KeyBox>& box, int x, int y) {
    const BMM_Color_64& p = PixelOf(source, x, y);
    QStringList out;
    out << QStringLiteral("%1,%2").arg(x).arg(y) << StoredColour(source, origin, x, y);
    int alpha = keyed ? PixelOf(*keyed, x, y).a : -1;
    if (box) {
        out << QStringLiteral("key %1 %2 %3 thr %4 %5 %6")
                   .arg(box->key[0] >> 8).arg(box->key[1] >> 8).arg(box->key[2] >> 8)
                   .arg(box->dialogThreshold[0]).arg(box->dialogThreshold[1]).arg(box->dialogThreshold[2]);
        const int v[3] = {p.r, p.g, p.b};
        const char* names[3] = {"R", "G", "B"};
        QStringList away;
        for (int c = 0; c < 3; ++c) {
            const std::int32_t d = box->Distance(c, v[c]);
            QString s = QStringLiteral("%1 %2").arg(names[c]).arg(d / 256.0, 0, 'f', 2);
            if (d >= box->threshold[c]) {
                const auto needs = box->ThresholdTaking(d);
                s += needs ? QStringLiteral(" out (needs %1)").arg(*needs) : QStringLiteral(" out (beyond 255)");
            }
            away << s;
        }
        out << QStringLiteral("from key ") + away.join(", ");
        if (alpha < 0) alpha = box->AlphaFor(p.r, p.g, p.b, p.a);
    }
    if (alpha >= 0) out << QStringLiteral("alpha %1").arg(alpha);
    return out.join(QStringLiteral("  "));
}

}  // namespace tarnwick_desktop
