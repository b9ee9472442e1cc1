// The filter's configuration block, as a host hands a stored block back: any 24 bytes to
// ReadConfig of a filter made by the loaded module, then a pass over a small image with
// whatever settings were taken.
//
// Input: bytes 0..23 the block (missing bytes are zero), byte 24 picks filter or compositor use
// and the image width, the rest are the pixels (8 bytes each: r, g, b, a little-endian), the
// compositor's foreground after the source.
//
// Checked: a refused block (version not 100) answers FALSE and changes nothing; an accepted one
// answers TRUE and reads back byte for byte; the pass answers TRUE and keys or composites every
// pixel exactly as an independent 64-bit reckoning of the match says.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzPlugin.h"
#include "ImageFilter.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/Windows.h"

namespace {

using tarnwick_fuzz::Fail;

constexpr std::size_t kBlockSize = 24;

struct Settings {
    std::int64_t key[3];
    std::int64_t thr[3];
};

Settings SettingsOf(const std::uint8_t* block) {
    auto u16 = [&](int at) { return std::int64_t{block[at] | (block[at + 1] << 8)}; };
    auto i32 = [&](int at) {
        std::uint32_t u = 0;
        for (int i = 3; i >= 0; --i) u = (u << 8) | block[at + i];
        return std::int64_t{static_cast<std::int32_t>(u)};
    };
    return {{u16(4), u16(6), u16(8)}, {i32(12), i32(16), i32(20)}};
}

bool Matches(const BMM_Color_64& p, const Settings& s) {
    const std::int64_t c[3] = {p.r, p.g, p.b};
    for (int i = 0; i < 3; ++i) {
        const std::int64_t d = c[i] - s.key[i];
        if ((d < 0 ? -d : d) >= s.thr[i]) return false;
    }
    return true;
}

LRESULT CALLBACK QuietHost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == FLT_PROGRESS || message == FLT_CHECKABORT) return 0;
    return tarnhost::DefWindowProc(window, message, wParam, lParam);
}

bool SamePixel(const BMM_Color_64& p, const BMM_Color_64& q) {
    return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
}

std::unique_ptr<Bitmap> BitmapFrom(int width, int height, const std::uint8_t*& data,
                                   std::size_t& size) {
    auto bitmap = tarnhost::CreateBitmap(width, height);
    if (bitmap == nullptr) Fail("cannot make a bitmap");
    BMM_Color_64* px = tarnhost::Pixels(*bitmap);
    for (int i = 0; i < width * height && size >= 8; ++i, data += 8, size -= 8)
        std::memcpy(&px[i], data, 8);
    return bitmap;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarnwick_fuzz::LoadedPlugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ClassDesc* desc = tarnwick_fuzz::LoadedPlugin().Classes()[0];
    std::unique_ptr<ImageFilter> filter(static_cast<ImageFilter*>(desc->Create(FALSE)));
    if (filter == nullptr) Fail("the filter descriptor made no filter");
    if (filter->ConfigSize() != kBlockSize) Fail("ConfigSize is not 24");

    // Exactly the bytes the host provides, on the heap, so a read past them is caught.
    auto block = std::make_unique<std::uint8_t[]>(kBlockSize);
    std::memcpy(block.get(), data, std::min(size, kBlockSize));
    const std::size_t used = std::min(size, kBlockSize);
    data += used;
    size -= used;

    std::uint8_t before[kBlockSize], after[kBlockSize];
    if (filter->WriteConfig(before) != TRUE) Fail("WriteConfig of a new filter failed");
    std::int32_t version;
    std::memcpy(&version, block.get(), sizeof version);
    const BOOL read = filter->ReadConfig(block.get());
    if (filter->WriteConfig(after) != TRUE) Fail("WriteConfig failed");
    if (version == 100) {
        if (read != TRUE) Fail("a version-100 block was refused");
        if (std::memcmp(after, block.get(), kBlockSize) != 0) Fail("an accepted block changed");
    } else {
        if (read != FALSE) Fail("a block of another version was accepted");
        if (std::memcmp(after, before, kBlockSize) != 0) Fail("a refused block changed settings");
    }

    // The pass with the settings now in force.
    if (size == 0) return 0;
    const bool composite = (data[0] & 0x80) != 0;
    const int width = data[0] & 0x07;  // 0..7; zero-width images are edge cases too
    ++data;
    --size;
    const int pixels = static_cast<int>(size / 8 / (composite ? 2 : 1));
    const int height = width == 0 ? (pixels > 0 ? 1 : 0) : std::min(pixels / width, 16);
    auto source = BitmapFrom(width, height, data, size);
    std::unique_ptr<Bitmap> foreground;
    if (composite) foreground = BitmapFrom(width, height, data, size);
    const std::vector<BMM_Color_64> src(tarnhost::Pixels(*source),
                                        tarnhost::Pixels(*source) + width * height);

    HWND host = tarnhost::CreateHostWindow(&QuietHost, "fuzz host");
    filter->SetSource(source.get());
    filter->SetForeground(foreground.get());
    if (filter->RunPass(host) != TRUE) Fail("RunPass answered FALSE");
    tarnhost::DestroyWindow(host);

    const Settings s = SettingsOf(after);
    const BMM_Color_64* out = tarnhost::Pixels(*source);
    for (int i = 0; i < width * height; ++i) {
        BMM_Color_64 want = src[i];
        if (composite) {
            const BMM_Color_64& f = tarnhost::Pixels(*foreground)[i];
            if (!Matches(f, s)) want = f;
        } else {
            want.a = Matches(src[i], s) ? 0 : 0xFFFF;
        }
        if (!SamePixel(out[i], want)) Fail("a pixel differs from the reckoned one");
    }
    return 0;
}
