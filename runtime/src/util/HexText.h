// Hexadecimal as scene files and messages show it: 32-bit words as "0x" and eight lower-case
// digits, class identities as the pair of their words.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ClassDesc.h"

namespace tarnhost {

// The value of a hexadecimal digit of either case, or -1.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline std::string Hex32(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, v);
    return text;
}

// "(0x64e53c27, 0x1e6118a0)"
inline std::string ClassIdText(const Class_ID& id) {
    return "(" + Hex32(id.PartA()) + ", " + Hex32(id.PartB()) + ")";
}

}  // namespace tarnhost
