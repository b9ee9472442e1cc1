#include "pipeline/OutputAlpha.h"

#include "ImageIO.h"

namespace tarnwick_engine {

bool MainOutputNeedsAlpha(AlphaNeed need, bool anInputHasAlpha) {
    return need == AlphaNeed::Always || anInputHasAlpha;
}

bool ImageHasAlpha(const std::string& path) {
    std::string ignored;
    const auto info = imageio::ProbeImage(path, &ignored);
    return info && info->alphaChannel >= 0;
}

std::string ImageAlphaLost(const std::string& shownOutput, const std::string& format) {
    return "-o " + shownOutput + ": " + format +
           " cannot carry alpha, so the key would be lost; write a format that can (.png, .tif or .exr), or give "
           "this file as --matte to write the matte only";
}

std::string VideoAlphaLost(const std::string& shownOutput, const std::string& codec) {
    return "-o " + shownOutput + ": " + codec +
           " cannot carry alpha, so the key would be lost; write ProRes 4444 (.mov), QuickTime Animation (--codec "
           "qtrle), PNG in MOV (--codec png), FFV1 (.mkv) or VP9 (.webm), or give this file as --matte to write the "
           "matte only";
}

}  // namespace tarnwick_engine
