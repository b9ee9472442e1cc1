// How much of the screen's hue despill leaves on the inside of opaque subjects. Spill is the
// backing's light on a subject's edges and through its translucent parts: it fades inwards from
// the matte's edge and changes from pixel to pixel. A garment in the screen's own hue (a blue
// shirt or a purple cloth on a blue screen) keeps an excess of the screen channel all over. So
// a pixel inside the matte's opaque part keeps part of the excess its whole 9 x 9 neighbourhood
// shares: 9/10 of the least excess there, when that least is at least 7/10 of the most (an even
// hue, not an edge's spill fading), weighed by how far the nearest pixel below 95 % alpha is
// (chessboard distance; the frame's edge does not count): nothing at 2 pixels, all of it from 6.
// Edges, translucent parts and anything uneven are despilled in full, as before.
#pragma once

#include <cstdint>
#include <vector>

#include "host/Bitmap.h"
#include "refine/Despill.h"

namespace tarnwick_refine {

// The screen channel's excess each pixel keeps above the despill's limit (16-bit units, in the
// rule's basis), from the frame's colours before despill and its matte; empty when no pixel
// keeps any. Plain, whole-frame.
std::vector<std::uint16_t> HueAllowance(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height,
                                        const DespillRule& rule);

// Whether any opaque pixel has an excess at all: where none has, nothing is kept anywhere (most
// frames; a subject in the screen's hue is rare).
bool AnyOpaqueExcess(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height,
                     const DespillRule& rule);

// How many rows below row y HueAllowanceRows::Row(y) reads the colours of.
constexpr int kHueAllowanceRowsAhead = 4;

// The same a row at a time, for a despill going down the frame, with no frame-sized scratch:
// Row(y), asked for each row in order, reads the colours up to row y + 4 and the matte up to row
// y + 6, so the rows above y may already be despilled. The row it returns holds until the next.
// The frame is at least one pixel wide.
//
// Only a pixel whose every neighbour within 2 is opaque with an excess keeps any (its depth and
// its window's least), so no row keeps anything before the second below the first row holding an
// opaque pixel with an excess. The rows can therefore also be first asked for at row y, the rows
// above it despilled, provided no row up to y + 3 holds one: the rows read wrongly count only for
// rows that keep nothing anyway.
class HueAllowanceRows {
public:
    HueAllowanceRows(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height,
                     const DespillRule& rule);
    const std::uint16_t* Row(int y);

private:
    void AddExcessRow(int r);
    void AddDepthRow(int r);
    // Whether any row within `reach` of row r holds a pixel at or above the opaque level.
    bool OpaqueWithin(int r, int reach);

    const BMM_Color_64* pixels_;
    const std::uint16_t* matte_;
    int width_, height_;
    DespillRule rule_;
    int excessMade_ = 0, depthMade_ = 0;  // rows taken into the rings so far
    int opaqueSeen_ = 0;
    std::vector<std::uint8_t> opaque_;    // per row seen: whether it holds an opaque pixel
    std::vector<std::uint16_t> excess_, rowLo_, rowHi_, padded_, threeLo_, threeHi_;
    std::vector<std::uint8_t> along_, low_, depthRow_;
    std::vector<std::uint16_t> keep_;
};

}  // namespace tarnwick_refine
