// Small bitmaps for tests: made from a function of (x, y), compared pixel by pixel.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "Bitmap.h"
#include "tarnhost/Bitmaps.h"

inline bool operator==(const BMM_Color_64& p, const BMM_Color_64& q) {
    return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
}

// gtest prints pixels with this.
inline void PrintTo(const BMM_Color_64& p, std::ostream* os) {
    *os << std::hex << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")" << std::dec;
}

namespace tarnwick_test {

using PixelFn = std::function<BMM_Color_64(int x, int y)>;

// A bitmap of the given size filled by `fill` (zeros without one); fails the test on null.
std::unique_ptr<Bitmap> MakeBitmap(int width, int height, const PixelFn& fill = {});

// A bitmap of the given size where every pixel is `p`.
std::unique_ptr<Bitmap> SolidBitmap(int width, int height, BMM_Color_64 p);

// Every pixel, row-major (empty without storage).
std::vector<BMM_Color_64> PixelsOf(const Bitmap& bitmap);

}  // namespace tarnwick_test
