#include "TestBitmaps.h"

#include <gtest/gtest.h>

namespace tarnwick_test {

std::unique_ptr<Bitmap> MakeBitmap(int width, int height, const PixelFn& fill) {
    auto bitmap = tarnhost::CreateBitmap(width, height);
    EXPECT_NE(bitmap, nullptr) << "cannot make a " << width << "x" << height << " bitmap";
    if (bitmap == nullptr || !fill) return bitmap;
    BMM_Color_64* pixels = tarnhost::Pixels(*bitmap);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = fill(x, y);
    return bitmap;
}

std::unique_ptr<Bitmap> SolidBitmap(int width, int height, BMM_Color_64 p) {
    return MakeBitmap(width, height, [p](int, int) { return p; });
}

std::vector<BMM_Color_64> PixelsOf(const Bitmap& bitmap) {
    const BMM_Color_64* pixels = tarnhost::Pixels(bitmap);
    if (pixels == nullptr) return {};
    return {pixels, pixels + static_cast<std::size_t>(bitmap.Width()) * bitmap.Height()};
}

}  // namespace tarnwick_test
