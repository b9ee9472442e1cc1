#include "refine/Despeckle.h"

#include <cstddef>
#include <vector>

namespace tarnwick_refine {
namespace {

constexpr std::uint16_t kHalf = 0x8000;

bool Opaque(std::uint16_t a) { return a >= kHalf; }

std::uint32_t Root(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void Join(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
    a = Root(parent, a);
    b = Root(parent, b);
    if (a < b) parent[b] = a; else if (b < a) parent[a] = b;
}

// Every pixel of a region is set to the other side's extreme.
void TurnOver(std::uint16_t& a) { a = Opaque(a) ? 0 : 0xFFFF; }

}  // namespace

void Despeckle(std::uint16_t* alpha, int width, int height, int minPixels) {
    if (minPixels <= 1 || width <= 0 || height <= 0) return;
    const std::size_t n = std::size_t(width) * height;
    std::vector<std::uint32_t> parent(n);
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const std::size_t i = row + x;
            parent[i] = static_cast<std::uint32_t>(i);
            const bool side = Opaque(alpha[i]);
            const bool west = x > 0 && Opaque(alpha[i - 1]) == side;
            const std::size_t up = i - (y > 0 ? width : 0);
            // The pixel above touches the ones beside it and the one to the west, so when it is on
            // this side every other neighbour on this side is already in its region.
            if (y > 0 && Opaque(alpha[up]) == side) {
                Join(parent, std::uint32_t(i), std::uint32_t(up));
                continue;
            }
            if (west) Join(parent, std::uint32_t(i), std::uint32_t(i - 1));
            // North-west touches west.
            else if (y > 0 && x > 0 && Opaque(alpha[up - 1]) == side)
                Join(parent, std::uint32_t(i), std::uint32_t(up - 1));
            if (y > 0 && x + 1 < width && Opaque(alpha[up + 1]) == side)
                Join(parent, std::uint32_t(i), std::uint32_t(up + 1));
        }
    }
    std::vector<std::uint32_t> size(n, 0);
    for (std::size_t i = 0; i < n; ++i) ++size[parent[i] = Root(parent, std::uint32_t(i))];
    for (std::size_t i = 0; i < n; ++i)
        if (size[parent[i]] < static_cast<std::uint32_t>(minPixels)) TurnOver(alpha[i]);
}

void DespeckleReference(std::uint16_t* alpha, int width, int height, int minPixels) {
    if (minPixels <= 1 || width <= 0 || height <= 0) return;
    const std::size_t n = std::size_t(width) * height;
    std::vector<int> region(n, -1);
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < n; ++start) {
        if (region[start] >= 0) continue;
        const int id = static_cast<int>(sizes.size());
        const bool side = Opaque(alpha[start]);
        std::size_t count = 0;
        region[start] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            ++count;
            const int x = int(i % width), y = int(i / width);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const std::size_t j = std::size_t(ny) * width + nx;
                    if (region[j] < 0 && Opaque(alpha[j]) == side) {
                        region[j] = id;
                        stack.push_back(j);
                    }
                }
        }
        sizes.push_back(count);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (sizes[region[i]] < static_cast<std::size_t>(minPixels)) TurnOver(alpha[i]);
}

}  // namespace tarnwick_refine
