// How many pixels of a bitmap have one alpha value once a pass is done, counted row by row as the
// pass writes them, while each row is still in the cache: going over a 4K frame again afterwards
// costs a read of all its 67.5 MiB.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Bitmap.h"

namespace tarnwick_engine {

class AlphaTally {
public:
    // Watches the bitmap's writes until destroyed; make it before the pass runs.
    AlphaTally(Bitmap& bitmap, WORD alpha);
    ~AlphaTally();
    AlphaTally(const AlphaTally&) = delete;
    AlphaTally& operator=(const AlphaTally&) = delete;

    // The pixels whose alpha is the value, in the bitmap as it is now: rows the pass wrote whole
    // in one span are counted from what it wrote, every other row from the bitmap.
    std::uint64_t Count() const;

private:
    Bitmap& bitmap_;
    WORD alpha_;
    // Per row: the count from the last whole-row write, or -1 when unknown.
    std::unique_ptr<std::atomic<std::int32_t>[]> rows_;
};

}  // namespace tarnwick_engine
