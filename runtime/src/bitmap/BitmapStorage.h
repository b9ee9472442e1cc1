// The pixels behind a Bitmap, owned by it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "tarnhost/Bitmaps.h"

struct BitmapStorage {
    int width = 0;
    int height = 0;
    BMM_Color_64* pixels = nullptr;  // calloc'ed, at least one pixel so 0x0 has storage too
    bool owned = true;               // false: the caller's pixels (CreateBitmapOver)
    std::function<void(BMM_Color_64*)> release;  // the caller's, told when its pixels are let go
    tarnhost::BitmapFaults faults;
    tarnhost::WriteWatcher watcher;
    tarnhost::ReadWatcher readWatcher;
    std::atomic<std::uint64_t> rowReads{0};
    std::atomic<std::uint64_t> rowWrites{0};
    std::atomic<std::uint64_t> pixelReads{0};
    std::atomic<std::uint64_t> rowWritesDone{0};
    // Set for a streamed bitmap: `pixels` is its band, holding rows [bandStart, bandEnd).
    struct Stream {
        tarnhost::RowStream rows;
        int bandStart = 0;
        int bandEnd = 0;
        bool failed = false;
    };
    std::unique_ptr<Stream> stream;

    BitmapStorage() = default;
    BitmapStorage(const BitmapStorage&) = delete;
    BitmapStorage& operator=(const BitmapStorage&) = delete;
    ~BitmapStorage();
};
