#include "refine/Feather.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tarnwick_refine {
namespace {

// Three passes of a box of width w have variance (w^2 - 1) / 4.
int BoxRadiusFor(int radius) {
    const double sigma = radius / 2.0;
    const double w = std::sqrt(4.0 * sigma * sigma + 1.0);
    return std::max(1, int(std::lround((w - 1.0) / 2.0)));
}

// n / d for any 32-bit n and d > 0, by a multiply (Lemire, Kaser and Kurz's exact method): a
// division per sample was most of the blur's time.
class Divider {
public:
    explicit Divider(std::uint32_t d) : m_(~std::uint64_t(0) / d + 1) {}
    std::uint32_t operator()(std::uint32_t n) const {
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(m_) * n) >> 64);
    }

private:
    std::uint64_t m_;
};

// n / d for the sums a box of width d makes of 16-bit samples (n < 65536 d) when d <= 2^14, by a
// multiply of two 32-bit numbers into 64 bits that vectorises (Granlund and Montgomery): with
// 2^(l-1) < d <= 2^l and N = 16 + l, m = ceil(2^(N+l) / d) < 2^32 and n m / 2^(N+l) rounds down
// to n / d for every n < 2^N.
class BoxDivider {
public:
    static constexpr std::uint32_t kLargest = 1u << 14;
    explicit BoxDivider(std::uint32_t d) {
        int l = 0;
        while ((std::uint64_t(1) << l) < d) ++l;
        shift_ = 16 + 2 * l;
        m_ = static_cast<std::uint32_t>(((std::uint64_t(1) << shift_) + d - 1) / d);
    }
    std::uint32_t operator()(std::uint32_t n) const {
        return static_cast<std::uint32_t>((std::uint64_t(n) * m_) >> shift_);
    }

private:
    std::uint32_t m_ = 0;
    int shift_ = 0;
};

// One box pass along a row of n samples, in place; `padded` is scratch for the row with its
// border pixel repeated r + 1 times on either side, so the running sum reads no clamped index.
template <class Divide>
void BoxRow(std::uint16_t* row, int n, int r, std::vector<std::uint16_t>& padded) {
    const std::uint32_t width = 2u * std::uint32_t(r) + 1u;
    const Divide divide(width);
    padded.resize(std::size_t(n) + 2 * std::size_t(r) + 2);
    std::fill(padded.begin(), padded.begin() + r + 1, row[0]);
    std::copy(row, row + n, padded.begin() + r + 1);
    std::fill(padded.begin() + r + 1 + n, padded.end(), row[n - 1]);
    // padded[x + r + 1] is row[x]; the window of x is padded[x + 1 .. x + 2r + 1].
    std::uint32_t sum = 0;
    for (int i = 1; i <= 2 * r + 1; ++i) sum += padded[std::size_t(i)];
    const std::uint16_t* add = padded.data() + 2 * r + 2;
    const std::uint16_t* drop = padded.data() + 1;
    for (int x = 0; x < n; ++x) {
        row[x] = static_cast<std::uint16_t>(divide(sum + width / 2));
        sum += add[x];
        sum -= drop[x];
    }
}

// One box pass down the columns, a row at a time: a running sum per column.
template <class Divide>
void BoxColumns(const std::uint16_t* in, std::uint16_t* out, int width, int height, int r) {
    const std::uint32_t size = 2u * std::uint32_t(r) + 1u;
    const Divide divide(size);
    const std::size_t w = std::size_t(width);
    auto row = [&](int y) { return in + std::size_t(std::clamp(y, 0, height - 1)) * w; };
    std::vector<std::uint32_t> sum(w, 0);
    for (int i = -r; i <= r; ++i) {
        const std::uint16_t* p = row(i);
        for (std::size_t x = 0; x < w; ++x) sum[x] += p[x];
    }
    for (int y = 0; y < height; ++y) {
        std::uint16_t* o = out + std::size_t(y) * w;
        const std::uint16_t* add = row(y + r + 1);
        const std::uint16_t* drop = row(y - r);
        for (std::size_t x = 0; x < w; ++x) {
            o[x] = static_cast<std::uint16_t>(divide(sum[x] + size / 2));
            sum[x] += add[x];
            sum[x] -= drop[x];
        }
    }
}

template <class Divide>
void FeatherWith(std::uint16_t* alpha, int width, int height, int r) {
    std::vector<std::uint16_t> tmp(std::size_t(width) * height);
    std::vector<std::uint16_t> padded;
    for (int y = 0; y < height; ++y) {
        std::uint16_t* row = alpha + std::size_t(y) * width;
        // A row of one value stays so through the box passes ((v w + w / 2) / w is v): the
        // backing's and the subject's rows are left as they are.
        if (std::all_of(row, row + width, [v = row[0]](std::uint16_t a) { return a == v; })) continue;
        for (int pass = 0; pass < 3; ++pass) BoxRow<Divide>(row, width, r, padded);
    }
    BoxColumns<Divide>(alpha, tmp.data(), width, height, r);
    BoxColumns<Divide>(tmp.data(), alpha, width, height, r);
    BoxColumns<Divide>(alpha, tmp.data(), width, height, r);
    std::copy(tmp.begin(), tmp.end(), alpha);
}

}  // namespace

void Feather(std::uint16_t* alpha, int width, int height, int radius) {
    if (radius <= 0 || width <= 0 || height <= 0) return;
    const int r = BoxRadiusFor(radius);
    if (2u * std::uint32_t(r) + 1u <= BoxDivider::kLargest) FeatherWith<BoxDivider>(alpha, width, height, r);
    else FeatherWith<Divider>(alpha, width, height, r);
}

int FeatherBoxRadius(int radius) { return BoxRadiusFor(radius); }

void FeatherReference(std::uint16_t* alpha, int width, int height, int radius) {
    if (radius <= 0 || width <= 0 || height <= 0) return;
    const int r = BoxRadiusFor(radius);
    const std::uint32_t size = 2u * std::uint32_t(r) + 1u;
    std::vector<std::uint16_t> from(alpha, alpha + std::size_t(width) * height), to(from.size());
    auto pass = [&](bool alongRows) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t sum = 0;
                for (int i = -r; i <= r; ++i) {
                    const int sx = alongRows ? std::clamp(x + i, 0, width - 1) : x;
                    const int sy = alongRows ? y : std::clamp(y + i, 0, height - 1);
                    sum += from[std::size_t(sy) * width + sx];
                }
                to[std::size_t(y) * width + x] = static_cast<std::uint16_t>((sum + size / 2) / size);
            }
        from.swap(to);
    };
    for (int i = 0; i < 3; ++i) pass(true);
    for (int i = 0; i < 3; ++i) pass(false);
    std::copy(from.begin(), from.end(), alpha);
}

}  // namespace tarnwick_refine
