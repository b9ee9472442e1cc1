// Frame memory a worker keeps from one frame to the next. A 4K frame's 67.5 MiB made new for
// each frame must be mapped, faulted in and cleared by the kernel and unmapped again, and workers
// doing that at once contend for the process's memory map; a frame of the size the last one had
// is given the same pages instead, already in place.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "Bitmap.h"
#include "frames/PageBuffer.h"

namespace tarnwick_engine {

class BitmapPool {
public:
    BitmapPool();
    ~BitmapPool();
    BitmapPool(const BitmapPool&) = delete;
    BitmapPool& operator=(const BitmapPool&) = delete;

    // A bitmap of width x height whose pixels go back to the pool when it is destroyed (on any
    // thread, before or after the pool). The pixels are NOT cleared: they may hold an earlier
    // frame's, so the taker writes every one before anything reads them. Null when the memory
    // cannot be had.
    std::unique_ptr<Bitmap> Take(int width, int height);

    // A buffer of `bytes` on the same terms, handed back with Give.
    PageBuffer TakeBuffer(std::size_t bytes);

    // Where in its buffer a frame's samples start. Not at the page's start: the kernel copies a
    // file's bytes to and from the samples with `rep movsb`, which runs at a third of its speed
    // here when the destination's place in its 4 KiB page is just past the source's (4K
    // aliasing), as it is for an uncompressed TIFF written from page-aligned samples (its
    // pixels start 8 bytes into the file). Half a page away, headers shorter than 2 KiB never do.
    static constexpr std::size_t kPixelOffset = 2048;
    void Give(PageBuffer buffer);

    // What the pool holds: memory in use (taken and not yet back) and kept for reuse.
    std::size_t BytesInUse() const;
    std::size_t BytesKept() const;

private:
    // Shared with the bitmaps handed out, which may outlive the pool.
    struct State {
        std::mutex mutex;
        bool open = true;
        std::vector<PageBuffer> kept;
        std::size_t inUse = 0;
        std::size_t keptBytes = 0;
        // The most ever in use at once: the pool never holds more than this, so a worker keeps
        // no more memory than its busiest frame had.
        std::size_t mostInUse = 0;
    };
    static void GiveTo(State& state, PageBuffer buffer);
    std::shared_ptr<State> state_;
};

}  // namespace tarnwick_engine
