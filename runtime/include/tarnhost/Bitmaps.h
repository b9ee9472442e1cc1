// Bitmaps as the host owns them: 16-bit RGBA pixels, row-major, from 0x0 up to 65535x65535, or
// a bitmap without pixel storage (reports 0x0 and fails every read and write). Plug-ins see
// only the Bitmap interface of host/Bitmap.h; hosts and tests also reach the pixels directly
// and can make chosen reads and writes fail.
//
// Distinct bitmaps may be used from different threads at once; one bitmap may be read from
// several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Bitmap.h"

namespace tarnhost {

// Null when a side is outside 0..65535 or the pixels cannot be allocated. Pixels start zeroed.
std::unique_ptr<Bitmap> CreateBitmap(int width, int height);
std::unique_ptr<Bitmap> CreateBitmapWithoutStorage();
// A bitmap over pixels the caller owns and keeps alive longer than the bitmap: width x height,
// row-major, rows without padding. Nothing is copied; passes read and write those pixels. Null
// when a side is outside 0..65535 or `pixels` is null.
std::unique_ptr<Bitmap> CreateBitmapOver(BMM_Color_64* pixels, int width, int height);
// The same, and `release` is called with the pixels once the bitmap is destroyed, so the caller
// can take them back (to keep them for another bitmap). Null, with `release` never called, on
// the same grounds.
std::unique_ptr<Bitmap> CreateBitmapOver(BMM_Color_64* pixels, int width, int height,
                                         std::function<void(BMM_Color_64*)> release);

// A bitmap whose rows pass through a band of `bandRows` rows of the caller's `band` (at least
// bandRows x width pixels, kept alive longer than the bitmap) instead of being held whole: the
// first access to a row below the band hands the band, as the pass left it, to `drain` and has
// `fill` put the next rows in; FinishStream drains the rest. Rows are reached top to bottom,
// as a pass goes: an access above the band, or any once `fill` or `drain` has answered false,
// fails as an access outside the bitmap does. One thread at a time. Null when a side is outside
// 0..65535, `band` is null or bandRows < 1.
struct RowStream {
    int bandRows = 0;
    std::function<bool(int y0, int y1, BMM_Color_64* rows)> fill;   // rows [y0, y1), row-major
    // The band's rows as the pass left them; the drain may change them, they are not read again.
    std::function<bool(int y0, int y1, BMM_Color_64* rows)> drain;
};
std::unique_ptr<Bitmap> CreateStreamedBitmap(BMM_Color_64* band, int width, int height, RowStream stream);
// Fills and drains every row not yet drained, in order; false when `fill` or `drain` failed
// (now or before). A bitmap that does not stream answers true.
bool FinishStream(Bitmap& bitmap);

bool HasStorage(const Bitmap& bitmap);

// Row-major pixels, Width() * Height() of them; null without storage, and for a streamed
// bitmap (whose rows are only in its band while a pass is there).
BMM_Color_64* Pixels(Bitmap& bitmap);
const BMM_Color_64* Pixels(const Bitmap& bitmap);

// Fault injection, per bitmap. A failing call answers 0 and touches nothing. Set faults before
// handing the bitmap to a pass, not while one runs on another thread.
struct BitmapFaults {
    std::optional<int> rowReadsFailFrom{};  // GetPixels on this row and below fails
    std::optional<int> rowWritesFailFrom{};  // PutPixels on this row and below fails
    bool pixelReadFails = false;           // every GetPixel fails
};
void SetFaults(Bitmap& bitmap, const BitmapFaults& faults);
BitmapFaults Faults(const Bitmap& bitmap);

// Told of each span a PutPixels has written, with the pixels as they now are, on the thread
// that wrote them: a host can look at what a pass writes while it is still in the cache rather
// than go over the whole bitmap again afterwards. An empty watcher watches nothing. Set it before
// handing the bitmap to a pass, not while one runs.
using WriteWatcher = std::function<void(int x, int y, int count, const BMM_Color_64* pixels)>;
void WatchWrites(Bitmap& bitmap, WriteWatcher watcher);
// The same for each span a GetPixels has read: a pass's view of a bitmap it only reads (a
// foreground), while each row is in the cache, even when the bitmap streams and never holds the
// whole frame.
using ReadWatcher = WriteWatcher;
void WatchReads(Bitmap& bitmap, ReadWatcher watcher);

// How often each access was attempted, failed ones included, and how many row writes went
// through (a pass that stopped early wrote fewer rows than the bitmap has).
struct BitmapCalls {
    std::uint64_t rowReads = 0;
    std::uint64_t rowWrites = 0;
    std::uint64_t pixelReads = 0;
    std::uint64_t rowWritesDone = 0;
};
BitmapCalls Calls(const Bitmap& bitmap);

}  // namespace tarnhost
