#include "frames/SourceImages.h"

#include <cstring>

#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {

std::optional<LoadedImage> CopyOf(const LoadedImage& image, const std::string& path, BitmapPool* pool,
                                  std::string* error) {
    const Bitmap& from = *image.bitmap;
    auto bitmap = pool ? pool->Take(from.Width(), from.Height()) : tarnhost::CreateBitmap(from.Width(), from.Height());
    if (!bitmap) {
        *error = path + ": not enough memory for a copy of the " + std::to_string(from.Width()) + " x " +
                 std::to_string(from.Height()) + " image";
        return std::nullopt;
    }
    std::memcpy(tarnhost::Pixels(*bitmap), tarnhost::Pixels(from),
                sizeof(BMM_Color_64) * std::size_t(from.Width()) * from.Height());
    return LoadedImage{std::move(bitmap), image.origin};
}

}  // namespace tarnwick_engine
