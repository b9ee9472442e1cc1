#include "refine/Despeckle.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tarnwick_refine {
namespace {

constexpr std::uint16_t kHalf = 0x8000;
constexpr int kChunk = 64;

bool Opaque(std::uint16_t a) { return a >= kHalf; }

// Every pixel of a region is set to the other side's extreme.
void TurnOver(std::uint16_t& a) { a = Opaque(a) ? 0 : 0xFFFF; }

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

// A row's stretch of pixels [x0, x1) on one side of half alpha.
struct Run {
    int x0, x1;
    bool opaque;
};

}  // namespace

// Regions are labelled by runs rather than pixels: each row is cut into runs of one side, a run
// joins the runs of the row above on its side that touch it (8-connected: overlapping or meeting
// at a corner), and a region's size is the sum of its runs' lengths. A keyed matte has few runs
// per row, so the union-find works on thousands of items instead of every pixel.
void Despeckle(std::uint16_t* alpha, int width, int height, int minPixels) {
    if (minPixels <= 1 || width <= 0 || height <= 0) return;
    std::vector<Run> runs;
    std::vector<std::size_t> rowStart(std::size_t(height) + 1, 0);
    std::vector<std::uint32_t> parent;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* a = alpha + std::size_t(y) * width;
        rowStart[std::size_t(y)] = runs.size();
        int x0 = 0;
        bool side = Opaque(a[0]);
        // A chunk all on the run's side (an AND or an OR of its samples' top bits, which the
        // compiler vectorises) holds no run's end; only the others are walked pixel by pixel.
        for (int c0 = 1; c0 < width; c0 += kChunk) {
            const int c1 = std::min(width, c0 + kChunk);
            std::uint16_t all = 0xFFFF, any = 0;
            for (int x = c0; x < c1; ++x) {
                all &= a[x];
                any |= a[x];
            }
            if (side ? (all & kHalf) != 0 : (any & kHalf) == 0) continue;
            for (int x = c0; x < c1; ++x) {
                if (Opaque(a[x]) == side) continue;
                runs.push_back({x0, x, side});
                x0 = x;
                side = !side;
            }
        }
        runs.push_back({x0, width, side});
        const std::size_t here = rowStart[std::size_t(y)], end = runs.size();
        for (std::size_t i = here; i < end; ++i) parent.push_back(static_cast<std::uint32_t>(i));
        if (y == 0) continue;
        // Walk the two rows' runs together; above[j] touches run i when their spans, the one
        // widened by a pixel either side, overlap.
        std::size_t j = rowStart[std::size_t(y) - 1];
        const std::size_t aboveEnd = here;
        for (std::size_t i = here; i < end; ++i) {
            const Run& r = runs[i];
            while (j < aboveEnd && runs[j].x1 < r.x0) ++j;  // ends more than a pixel left of r
            for (std::size_t k = j; k < aboveEnd && runs[k].x0 <= r.x1; ++k)
                if (runs[k].opaque == r.opaque) Join(parent, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k));
        }
    }
    rowStart[std::size_t(height)] = runs.size();
    std::vector<std::size_t> size(runs.size(), 0);
    for (std::size_t i = 0; i < runs.size(); ++i)
        size[parent[i] = Root(parent, static_cast<std::uint32_t>(i))] += std::size_t(runs[i].x1 - runs[i].x0);
    for (int y = 0; y < height; ++y) {
        std::uint16_t* a = alpha + std::size_t(y) * width;
        for (std::size_t i = rowStart[std::size_t(y)]; i < rowStart[std::size_t(y) + 1]; ++i)
            if (size[parent[i]] < static_cast<std::size_t>(minPixels))
                std::fill(a + runs[i].x0, a + runs[i].x1, runs[i].opaque ? std::uint16_t(0) : std::uint16_t(0xFFFF));
    }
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
