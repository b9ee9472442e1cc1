/*
 * Makes the pixels the passes work on and the buffers they are copied to, both cached in
 * function-local maps. MixedImage fills a bitmap through FillMixed the first time a size and role
 * are asked for, then returns that same bitmap, including whatever earlier passes wrote to it.
 * Fixed seeds make the starting pixels repeatable from run to run.
 */
#include "BenchImages.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "tarnhost/Bitmaps.h"

namespace tarnwick_bench {
namespace {

// Fast, reproducible, good enough to defeat a branch predictor.
struct XorShift {
    std::uint64_t s;
    // A state of zero would stay zero for good, so seeds must be non-zero.
    std::uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// Draws evenly from key - spread to key + spread: a spread of 2047 gives 4095 values, -2047 to
// +2047. Clamping to the 16-bit range only moves a value nearer the key, so it stays within the
// spread.
WORD Near(XorShift& rng, WORD key, int spread) {
    const int v = key + static_cast<int>(rng.Next() % (2 * spread + 1)) - spread;
    return static_cast<WORD>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}

void FillMixed(Bitmap& bitmap, std::uint64_t seed) {
    const FilterKey k = BenchKey();
    XorShift rng{seed};
    BMM_Color_64* p = tarnhost::Pixels(bitmap);
    const std::int64_t n = std::int64_t{bitmap.Width()} * bitmap.Height();
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint64_t r = rng.Next();
        const auto a = static_cast<WORD>(r >> 48);
        // Bit 0 picks match or miss, bit 1 the kind of miss, and the top 16 bits the alpha, so one
        // draw serves three separate choices.
        if ((r & 1) != 0) {  // within the thresholds of the key
            p[i] = {Near(rng, k.keyR, k.thrR - 1), Near(rng, k.keyG, k.thrG - 1),
                    Near(rng, k.keyB, k.thrB - 1), a};
        } else {  // a random colour, or one channel just outside the key
            const std::uint64_t c = rng.Next();
            // The near miss has green at 0xE000 - 0x0800 = 0xD800, exactly one threshold from the
            // key, while red and blue equal it.
            p[i] = (r & 2) != 0
                       ? BMM_Color_64{static_cast<WORD>(c), static_cast<WORD>(c >> 16),
                                      static_cast<WORD>(c >> 32), a}
                       : BMM_Color_64{k.keyR, static_cast<WORD>(k.keyG - k.thrG), k.keyB, a};
        }
    }
}

}  // namespace

const std::vector<ImageSize>& BenchSizes() {
    static const std::vector<ImageSize> sizes{{1920, 1080}, {4096, 2160}, {8192, 4320}};
    return sizes;
}

FilterKey BenchKey() { return {0x1000, 0xE000, 0x2000, 8 << 8, 8 << 8, 8 << 8}; }

Bitmap& MixedImage(ImageSize size, Role role) {
    static std::map<std::pair<std::int64_t, Role>, std::unique_ptr<Bitmap>> images;
    auto& slot = images[{std::int64_t{size.width} << 32 | size.height, role}];
    if (slot == nullptr) {
        slot = tarnhost::CreateBitmap(size.width, size.height);
        if (slot == nullptr) std::abort();
        const std::uint64_t seeds[] = {0x9E3779B97F4A7C15u, 0x2545F4914F6CDD1Du, 0xD1B54A32D192ED03u};
        // The role's enum value indexes the seeds, so a new Role needs a seed at its position.
        FillMixed(*slot, seeds[static_cast<int>(role)]);
    }
    return *slot;
}

double ClearShare(const Bitmap& bitmap) {
    const BMM_Color_64* p = tarnhost::Pixels(bitmap);
    const std::int64_t n = std::int64_t{bitmap.Width()} * bitmap.Height();
    std::int64_t clear = 0;
    for (std::int64_t i = 0; i < n; ++i) clear += p[i].a == 0;
    return n > 0 ? static_cast<double>(clear) / static_cast<double>(n) : 0.0;
}

std::byte* WarmBuffer(std::size_t bytes, int slot) {
    static std::map<std::pair<std::size_t, int>, std::unique_ptr<std::byte[]>> buffers;
    auto& buffer = buffers[{bytes, slot}];
    if (buffer == nullptr) {
        buffer.reset(new std::byte[bytes]);
        // Zeroing happens only on creation; later calls return the buffer with its last contents.
        std::memset(buffer.get(), 0, bytes);
    }
    return buffer.get();
}

}  // namespace tarnwick_bench
