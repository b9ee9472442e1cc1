// The host's bitmaps: 16-bit RGBA pixels, read and written a row span at a time.
#pragma once

#include "HostApi.h"
#include "win32.h"

struct BMM_Color_64 {
    WORD r, g, b, a;
};
static_assert(sizeof(BMM_Color_64) == 8, "BMM_Color_64 is four 16-bit channels");

struct BitmapStorage;  // owned by the host

// A bitmap is created and destroyed by the host; plug-ins only use the ones handed to them.
// Every read and write answers 1 on success and 0 on failure (for example a span outside the
// bitmap, or a bitmap without pixel storage); a failing call touches no memory outside it.
class HOSTAPI Bitmap {
public:
    explicit Bitmap(BitmapStorage* storage);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    WORD Width() const;
    WORD Height() const;

    // Reads `count` pixels of row y starting at column x.
    int GetPixels(int x, int y, int count, BMM_Color_64* out);
    // Writes `count` pixels of row y starting at column x; a failing write writes nothing.
    int PutPixels(int x, int y, int count, BMM_Color_64* in);
    // Reads the single pixel at (x, y).
    int GetPixel(int x, int y, BMM_Color_64* out);

    BitmapStorage* Storage() const { return storage_; }

private:
    BitmapStorage* storage_;
};
