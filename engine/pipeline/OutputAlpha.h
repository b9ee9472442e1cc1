// One rule for the alpha of every output, stills and video alike: an output that would lose the
// alpha the run exists to make (the keyed image of key or effect, a composite whose FG or BG has
// alpha) into a format that cannot carry it is refused before any work starts; outputs that need
// no alpha (mattes, previews, a composite of opaque inputs) are written.
#pragma once

#include <string>

namespace tarnwick_engine {

// What a command's main output holds.
enum class AlphaNeed {
    Always,                // the keyed image: its alpha is what the run makes
    WhenAnInputHasAlpha,   // a composite: opaque inputs make an opaque result
};

bool MainOutputNeedsAlpha(AlphaNeed need, bool anInputHasAlpha);

// Whether an image file holds alpha, from its header. False when it cannot be read: the run
// says why when it reads the file.
bool ImageHasAlpha(const std::string& path);

// "-o out.jpg: JPEG cannot carry alpha, so the key would be lost; write ..." for an image output
// (`format` its title) or a video output (`format` its codec, with what to write instead).
std::string ImageAlphaLost(const std::string& shownOutput, const std::string& format);
std::string VideoAlphaLost(const std::string& shownOutput, const std::string& codec);

}  // namespace tarnwick_engine
