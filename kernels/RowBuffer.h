// The row buffer both passes read, key and write a row through.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "host/Bitmap.h"

// calloc(0) may answer null or a pointer depending on the platform; a zero-width image must
// behave the same everywhere, so a row buffer always has room for at least one pixel. Null when
// memory runs out; freed with std::free.
inline BMM_Color_64* NewRowBuffer(int width) {
    return static_cast<BMM_Color_64*>(
        std::calloc(static_cast<std::size_t>(width > 1 ? width : 1), sizeof(BMM_Color_64)));
}
