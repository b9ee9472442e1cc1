// Filter configuration blocks packed by hand, byte by byte (24 bytes, little-endian), so tests
// do not share the module's idea of the layout.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

namespace tarnwick_test {

using ConfigBlock = std::array<std::uint8_t, 24>;

struct Config {
    std::int32_t version = 100;
    std::uint16_t keyR = 0xFF00, keyG = 0, keyB = 0, keyA = 0;
    std::int32_t thrR = 512, thrG = 512, thrB = 512;
};

inline ConfigBlock Pack(const Config& c) {
    ConfigBlock b{};
    auto put32 = [&](int at, std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
    };
    auto put16 = [&](int at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put32(0, c.version);
    put16(4, c.keyR);
    put16(6, c.keyG);
    put16(8, c.keyB);
    put16(10, c.keyA);
    put32(12, c.thrR);
    put32(16, c.thrG);
    put32(20, c.thrB);
    return b;
}

inline std::ostream& operator<<(std::ostream& os, const ConfigBlock& b) {
    const char* hex = "0123456789abcdef";
    for (std::uint8_t v : b) os << hex[v >> 4] << hex[v & 15] << ' ';
    return os;
}

}  // namespace tarnwick_test
