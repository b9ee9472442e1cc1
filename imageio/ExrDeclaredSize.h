// What an OpenEXR file's headers declare, held against the bytes the file has, before the
// OpenEXR library is given the file: the library allocates what a header declares (an
// attribute's value, the pixels' line tables, a tile's buffer, the chunk offsets) before it
// reads far enough to find that the file is a few hundred bytes long.
#pragma once

#include <string>

namespace imageio::detail {

// False, with *error naming the file and what it declares, when a header declares more than
// the file can hold. True for a file whose headers are within bounds, and for anything that is
// not an OpenEXR file at all (the library then says what is wrong with it).
bool ExrDeclaresWhatItHolds(const std::string& path, std::string* error);

}  // namespace imageio::detail
