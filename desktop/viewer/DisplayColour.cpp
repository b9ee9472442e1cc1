#include "viewer/DisplayColour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "colour/ColourStage.h"

namespace tarnwick_desktop {

std::shared_ptr<const DisplayColour> DisplayColour::Open(std::string* error) {
    const char* env = std::getenv("OCIO");
    auto config = tarnwick_colour::ColourConfig::Open(env ? env : "", error);
    if (!config) return nullptr;
    return std::shared_ptr<const DisplayColour>(new DisplayColour(std::move(*config)));
}

std::vector<DisplayChoice> DisplayColour::Choices() const {
    std::vector<DisplayChoice> choices;
    for (const auto& d : config_.Displays())
        for (const auto& v : config_.Views(d)) choices.push_back({d, v});
    return choices;
}

std::shared_ptr<const tarnwick_colour::ColourTransform> DisplayColour::For(const std::string& file,
                                                                          const DisplayChoice& choice,
                                                                          std::string* error) const {
    const auto space = tarnwick_engine::FileColourSpace(config_, file, error);
    if (!space) return nullptr;
    auto t = config_.DisplayTransform(*space, choice.display, choice.view, error);
    if (!t) return nullptr;
    return std::make_shared<const tarnwick_colour::ColourTransform>(std::move(*t));
}

void ApplyDisplay(const tarnwick_colour::ColourTransform& transform, QImage& picture) {
    if (transform.Identity() || picture.isNull()) return;
    const int w = picture.width();
    std::vector<float> row(4 * std::size_t(w));
    for (int y = 0; y < picture.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float* p = &row[4 * std::size_t(x)];
            p[0] = qRed(px[x]) / 255.0f;
            p[1] = qGreen(px[x]) / 255.0f;
            p[2] = qBlue(px[x]) / 255.0f;
            p[3] = 1.0f;
        }
        transform.Apply(row.data(), std::size_t(w));
        auto byte = [](float v) { return !(v > 0.0f) ? 0 : v >= 1.0f ? 255 : int(std::lround(v * 255.0f)); };
        for (int x = 0; x < w; ++x) {
            const float* p = &row[4 * std::size_t(x)];
            px[x] = qRgba(byte(p[0]), byte(p[1]), byte(p[2]), qAlpha(px[x]));
        }
    }
}

}  // namespace tarnwick_desktop
