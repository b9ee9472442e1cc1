// The filter's settings: one 24-byte block, little-endian and without gaps, which the host
// fetches with WriteConfig, stores, and hands back with ReadConfig. Key and thresholds are on
// the 16-bit channel scale.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

//  offset  field    default  meaning
//   0      version  100      a block of any other version is refused
//   4      keyR     0xFF00   key colour (pure red)
//   6      keyG     0
//   8      keyB     0
//  10      keyA     0        carried along, never read
//  12      thrR     512      per-channel thresholds (2 on the dialog's 0..255 scale)
//  16      thrG     512
//  20      thrB     512
struct FilterConfig {
    std::int32_t version = 100;
    std::uint16_t keyR = 0xFF00;
    std::uint16_t keyG = 0;
    std::uint16_t keyB = 0;
    std::uint16_t keyA = 0;
    std::int32_t thrR = 0x200;
    std::int32_t thrG = 0x200;
    std::int32_t thrB = 0x200;
};

inline constexpr std::int32_t kFilterConfigVersion = 100;

static_assert(sizeof(FilterConfig) == 24);
static_assert(offsetof(FilterConfig, keyR) == 4 && offsetof(FilterConfig, keyA) == 10);
static_assert(offsetof(FilterConfig, thrR) == 12 && offsetof(FilterConfig, thrB) == 20);
// The block is exchanged as raw bytes; it is little-endian by definition.
static_assert(std::endian::native == std::endian::little);
