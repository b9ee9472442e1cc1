// Names as the commands take them: an input that exists as a file is that file, whatever '#',
// '@' or '%' its name holds ("logo@2x.png", "shot #1/plate.png"); any other name is read as a
// frame pattern. This is the one place that asks the disk; ParseFramePattern stays a pure
// function of the text.
#pragma once

#include <string>
#include <string_view>

#include "notation/FramePattern.h"

namespace tarnwick_engine {

// The file named `text` when one exists (a folder does not count), else the pattern it spells.
Parsed<FramePattern> FileOrPattern(std::string_view option, const std::string& text);

// `text` as one file, exactly as written: the outputs of a run whose inputs are single files.
Parsed<FramePattern> LiteralName(std::string_view option, const std::string& text);

}  // namespace tarnwick_engine
