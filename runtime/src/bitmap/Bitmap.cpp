// Row access is a bounds-checked memcpy: the span is checked in 64-bit arithmetic first, so no
// row, column or count, however wild, reaches memory outside the pixels.
#include "Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "BitmapStorage.h"

namespace {

// Width() and Height() answer a 16-bit WORD, so no side may exceed 65535: a side of 65536 would
// read back as 0.
constexpr int kMaxSide = 65535;

// Without a value no row fails. With one, that row and those below it fail: from 10, row 9 still
// works and row 10 does not.
bool FailsFrom(const std::optional<int>& from, int y) { return from && y >= *from; }

// Pixel offset of a span of `count` pixels at (x, y), or -1 if it does not lie within one row.
std::int64_t SpanOffset(const BitmapStorage* s, int x, int y, int count) {
    if (s == nullptr || x < 0 || y < 0 || count < 0) return -1;
    // x is widened before count is added, since a large x plus count would overflow int. With
    // width 4, x 2 and count 2 fit, while count 3 gives 5 and is refused. An empty span at x ==
    // width passes.
    if (y >= s->height || std::int64_t{x} + count > s->width) return -1;
    // Rows are packed with no padding: at width 100, pixel (5, 2) is 2 * 100 + 5 = 205.
    return std::int64_t{y} * s->width + x;
}

// Where row y's pixels are: for a streamed bitmap, after moving its band down to the row;
// null when the stream cannot get there.
BMM_Color_64* RowPixels(BitmapStorage* s, int y) {
    BitmapStorage::Stream* st = s->stream.get();
    if (st == nullptr) return s->pixels + std::int64_t{y} * s->width;
    if (st->failed || y < st->bandStart) return nullptr;
    while (y >= st->bandEnd) {
        if (st->bandEnd > st->bandStart && !st->rows.drain(st->bandStart, st->bandEnd, s->pixels)) {
            st->failed = true;
            return nullptr;
        }
        st->bandStart = st->bandEnd;
        st->bandEnd = std::min(s->height, st->bandStart + st->rows.bandRows);
        if (!st->rows.fill(st->bandStart, st->bandEnd, s->pixels)) {
            st->failed = true;
            return nullptr;
        }
    }
    return s->pixels + std::int64_t{y - st->bandStart} * s->width;
}

}  // namespace

BitmapStorage::~BitmapStorage() {
    // Pixels from calloc go back to free. Borrowed ones are handed to the release callback if
    // there is one, and are otherwise left alone.
    if (owned) std::free(pixels);
    else if (release) release(pixels);
}

// Takes ownership of the storage. Null is allowed, which is why the methods test storage_ before
// using it.
Bitmap::Bitmap(BitmapStorage* storage) : storage_(storage) {}

Bitmap::~Bitmap() { delete storage_; }

WORD Bitmap::Width() const { return storage_ != nullptr ? static_cast<WORD>(storage_->width) : 0; }

WORD Bitmap::Height() const {
    return storage_ != nullptr ? static_cast<WORD>(storage_->height) : 0;
}

int Bitmap::GetPixels(int x, int y, int count, BMM_Color_64* out) {
    if (storage_ == nullptr) return 0;
    storage_->rowReads.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t at = SpanOffset(storage_, x, y, count);
    if (at < 0 || (count > 0 && out == nullptr)) return 0;
    if (FailsFrom(storage_->faults.rowReadsFailFrom, y)) return 0;
    const BMM_Color_64* row = RowPixels(storage_, y);
    if (row == nullptr) return 0;
    if (count > 0) std::memcpy(out, row + x, sizeof(BMM_Color_64) * count);
    if (storage_->readWatcher) storage_->readWatcher(x, y, count, row + x);
    return 1;
}

int Bitmap::PutPixels(int x, int y, int count, BMM_Color_64* in) {
    if (storage_ == nullptr) return 0;
    storage_->rowWrites.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t at = SpanOffset(storage_, x, y, count);
    if (at < 0 || (count > 0 && in == nullptr)) return 0;
    if (FailsFrom(storage_->faults.rowWritesFailFrom, y)) return 0;
    BMM_Color_64* row = RowPixels(storage_, y);
    if (row == nullptr) return 0;
    if (count > 0) std::memcpy(row + x, in, sizeof(BMM_Color_64) * count);
    storage_->rowWritesDone.fetch_add(1, std::memory_order_relaxed);
    if (storage_->watcher) storage_->watcher(x, y, count, row + x);
    return 1;
}

int Bitmap::GetPixel(int x, int y, BMM_Color_64* out) {
    if (storage_ == nullptr) return 0;
    storage_->pixelReads.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t at = SpanOffset(storage_, x, y, 1);
    if (at < 0 || out == nullptr || storage_->faults.pixelReadFails) return 0;
    const BMM_Color_64* row = RowPixels(storage_, y);
    if (row == nullptr) return 0;
    *out = row[x];
    return 1;
}

namespace tarnhost {

std::unique_ptr<Bitmap> CreateBitmap(int width, int height) {
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    // Both factors are widened first, because 65535 * 65535 is 4294836225, too large for a 32-bit
    // int.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (count > SIZE_MAX / sizeof(BMM_Color_64)) return nullptr;
    auto* storage = new (std::nothrow) BitmapStorage;
    if (storage == nullptr) return nullptr;
    // calloc may answer null for zero elements, which would look like a failed allocation, so an
    // empty bitmap still asks for one pixel.
    storage->pixels = static_cast<BMM_Color_64*>(std::calloc(count > 0 ? count : 1, sizeof(BMM_Color_64)));
    if (storage->pixels == nullptr) {
        delete storage;
        return nullptr;
    }
    storage->width = width;
    storage->height = height;
    return std::make_unique<Bitmap>(storage);
}

// The buffer must hold width * height packed pixels and stay valid as long as the bitmap uses it.
std::unique_ptr<Bitmap> CreateBitmapOver(BMM_Color_64* pixels, int width, int height) {
    if (pixels == nullptr || width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    auto* storage = new (std::nothrow) BitmapStorage;
    if (storage == nullptr) return nullptr;
    storage->pixels = pixels;
    storage->owned = false;
    storage->width = width;
    storage->height = height;
    return std::make_unique<Bitmap>(storage);
}

std::unique_ptr<Bitmap> CreateBitmapOver(BMM_Color_64* pixels, int width, int height,
                                         std::function<void(BMM_Color_64*)> release) {
    auto bitmap = CreateBitmapOver(pixels, width, height);
    // Set only once the bitmap exists: when creation is refused, release is never called and the
    // pixels stay the caller's concern.
    if (bitmap) bitmap->Storage()->release = std::move(release);
    return bitmap;
}

std::unique_ptr<Bitmap> CreateStreamedBitmap(BMM_Color_64* band, int width, int height, RowStream stream) {
    if (stream.bandRows < 1 || !stream.fill || !stream.drain) return nullptr;
    auto bitmap = CreateBitmapOver(band, width, height);
    if (!bitmap) return nullptr;
    auto* st = new (std::nothrow) BitmapStorage::Stream;
    if (st == nullptr) return nullptr;
    st->rows = std::move(stream);
    bitmap->Storage()->stream.reset(st);
    return bitmap;
}

bool FinishStream(Bitmap& bitmap) {
    BitmapStorage* s = bitmap.Storage();
    if (s == nullptr || !s->stream) return true;
    BitmapStorage::Stream& st = *s->stream;
    if (st.failed) return false;
    if (st.bandStart >= s->height) return true;  // finished before
    // Past the last row: every band still to come is filled and drained in turn.
    if (s->height > 0 && RowPixels(s, s->height - 1) == nullptr) return false;
    if (st.bandEnd > st.bandStart && !st.rows.drain(st.bandStart, st.bandEnd, s->pixels)) {
        st.failed = true;
        return false;
    }
    st.bandStart = st.bandEnd = s->height;
    return true;
}

std::unique_ptr<Bitmap> CreateBitmapWithoutStorage() { return std::make_unique<Bitmap>(nullptr); }

bool HasStorage(const Bitmap& bitmap) { return bitmap.Storage() != nullptr; }

BMM_Color_64* Pixels(Bitmap& bitmap) {
    const BitmapStorage* s = bitmap.Storage();
    return s != nullptr && !s->stream ? s->pixels : nullptr;
}

const BMM_Color_64* Pixels(const Bitmap& bitmap) {
    const BitmapStorage* s = bitmap.Storage();
    return s != nullptr && !s->stream ? s->pixels : nullptr;
}

void SetFaults(Bitmap& bitmap, const BitmapFaults& faults) {
    if (bitmap.Storage() != nullptr) bitmap.Storage()->faults = faults;
}

void WatchWrites(Bitmap& bitmap, WriteWatcher watcher) {
    if (bitmap.Storage() != nullptr) bitmap.Storage()->watcher = std::move(watcher);
}

void WatchReads(Bitmap& bitmap, ReadWatcher watcher) {
    if (bitmap.Storage() != nullptr) bitmap.Storage()->readWatcher = std::move(watcher);
}

BitmapFaults Faults(const Bitmap& bitmap) {
    return bitmap.Storage() != nullptr ? bitmap.Storage()->faults : BitmapFaults{};
}

BitmapCalls Calls(const Bitmap& bitmap) {
    const BitmapStorage* s = bitmap.Storage();
    if (s == nullptr) return {};
    // The counters are loaded one after another, so while other threads draw the four numbers need
    // not belong to the same moment.
    return {s->rowReads.load(), s->rowWrites.load(), s->pixelReads.load(), s->rowWritesDone.load()};
}

}  // namespace tarnhost
