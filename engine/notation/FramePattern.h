// Frame patterns in file names: "shot.####.exr" or "shot.@@@@.exr" (each '#' or '@' is one
// digit: the run's length is the padding, so "#" and "@" alone are unpadded, "##@@" pads to 4)
// or "shot.%04d.exr" / "shot.%d.exr" (printf style). A name holds at most one pattern; a name
// without one is a single file. "%%", "%#" and "%@" are a literal '%', '#' and '@' anywhere in
// the name. Pure functions of the text, for fuzzing (frames/FileOrPattern.h first asks whether a
// file of that name exists).
#pragma once

#include <string>
#include <string_view>

#include "notation/Notation.h"

namespace tarnwick_engine {

struct FramePattern {
    std::string prefix;
    std::string suffix;
    int width = 0;  // digits the frame number is padded to with zeros (0: none)
    bool isSequence = false;
    std::string literal;  // the whole name when it is not a sequence

    // The file of one frame (the literal name when this is not a sequence).
    std::string FileFor(long long frame) const;
};

// `option` names where the text came from in error messages (for example "IN" or "--matte").
Parsed<FramePattern> ParseFramePattern(std::string_view option, std::string_view text);

}  // namespace tarnwick_engine
