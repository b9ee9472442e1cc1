// The key by colour difference (--distance difference), for translucent subjects on a backing
// lit unevenly. What is surely backing: a pixel within the thresholds (each at least 8, as the
// filter stores it: tighter ones see too little of a noisy backing) of the key at some
// brightness in the light range (the light-following box, hard) whose lead is also at least
// 85 % of the key's at the brightness that best fits it, and with at least half of its
// neighbours in the frame passing both (so wide thresholds take in no dark subject, nor a darker
// shade of the screen's hue, nor a speck of compression inside a subject). From those pixels the
// backing is estimated under the whole frame (each channel's mean of the backing around a pixel,
// about a Gaussian of 35 pixels, drawn to the frame's own backing where little is seen); and
// every other pixel's alpha is taken against that local backing B, as the largest of:
//   - the colour difference: 1 - lead(pixel) / lead(B), the lead being the screen channel's
//     lead over the larger of the other two (in the basis turned to the key's hue, for keys
//     between primaries), counted opaque from 70 % (spill and compression leave some lead on
//     opaque subjects);
//   - the least alpha the colour needs to be a mix of B with any colour: on each channel above
//     B, (pixel - B) / (top - B), and on the screen channel below B, (B - pixel) / B, each less an
//     allowance of 8000 (an eighth of the scale) for noise and compression, and counted opaque
//     from 80 %;
//   - for a pixel darker than B on the screen channel (a darker shade of the screen's hue, as
//     a striped shirt, rather than a veil lit through), its chroma: the distance from the
//     key's line over its brightness along it, opaque from 0.2 up from 0.1.
// Last, opaque textures are filled from their neighbourhood: twice, a pixel whose 3 x 3
// neighbourhood holds an opaque pixel (from 99 %) and nothing below 30 % rises towards opaque,
// all the way at 50 % (the cloth between a shirt's stripes, which 4:2:0 tints with their hue,
// reads as a veil would; a real veil, a motion trail or a strand's edge reaches down towards the
// backing within a pixel or two).
// Whole-frame (the backing's estimate), plain doubles, the same on every machine; no host calls.
//
// The per-pixel rule is written once (DifferenceAlpha in DifferenceMatte.cpp) and used by both
// DifferenceMatteReference, pixel by pixel, and DifferenceMatteInto, which runs it in SIMD lanes
// on the pixels no exact shortcut settles; so are the tests of the whole-frame steps around it
// (what stays surely backing, the opaque texture's fill), each a plain pass over the frame beside
// a fast one a row at a time. Each pair agrees bit for bit.
#pragma once

#include <cstdint>
#include <vector>

#include "host/Bitmap.h"
#include "kernels/KeyMatch.h"
#include "refine/SoftMatte.h"

namespace tarnwick_refine {

// The backing's estimate from the pixels whose alpha in `matte` is 0: kept per block of pixels
// and read at any pixel between block centres, so a 4K frame costs a few hundred kilobytes.
class BackingPlate {
public:
    // The backing pixels' count and channel sums per block, gathered a row at a time (while the
    // matte that says what is backing is made, so the frame is read once for both); rows are
    // added in order, each once.
    class Sums {
    public:
        Sums(int width, int height);
        void AddRow(int y, const BMM_Color_64* row, const std::uint16_t* matte);

    private:
        friend class BackingPlate;
        int width_, height_, gw_, gh_;
        std::vector<std::uint32_t> cells_;  // count, red, green, blue per block: at most 64 x 65535
        std::vector<std::uint64_t> redBlue_, greenCount_;  // per column over the band's rows so far
    };

    // The plain estimate, the matte read whole; and the same from sums gathered row by row.
    BackingPlate(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height, const KeyMatch& key);
    BackingPlate(const Sums& sums, const KeyMatch& key, LightMatte::Lanes lanes = LightMatte::Lanes::Widest);

    // The backing's three channels at pixel x, y, on the 16-bit scale.
    void At(int x, int y, double out[3]) const;
    // The same along row y, its blocks and weight found once.
    struct Row {
        const BackingPlate* plate;
        const double *upper, *lower;
        double fy;
        void At(int x, double out[3]) const;
        // The four blocks' values around pixel x (upper left, upper right, lower left, lower
        // right), three channels each, and the weight of the right ones.
        void Corners(int x, const double* corner[4], double* fx) const;
    };
    Row RowOf(int y) const;
    // The smallest lead of channel `screen` over the larger of the other two in any block (the
    // file's own channels): the backing read at any pixel, a weighted mean of blocks, leads by
    // at least this much, less its rounding.
    double LeastLead(int screen) const;

private:
    // The plate from the blocks' counts and sums; `plain` blurs it down the columns one by one.
    template <class Cell>
    void Build(const std::vector<Cell>& sums, int width, int height, const KeyMatch& key, bool plain,
               LightMatte::Lanes lanes);

    int gw_ = 0, gh_ = 0;
    std::vector<double> blocks_;  // three channels per block
    std::vector<int> x0_;         // each pixel's block to the left of it, and the weight of the next
    std::vector<double> fx_;
};

// Alpha a in 0..1 on 16 bits, a x 65535 rounded half up exactly as std::lround rounds it, in
// operations SIMD lanes have.
std::uint16_t RoundAlpha(double a);

// The matte, one 16-bit alpha per pixel: returned, or written to `matte` (width x height).
// `lanes` bounds the SIMD lanes the fast path takes (the same alpha whichever; tests run each).
std::vector<std::uint16_t> DifferenceMatte(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                           double lightLo, double lightHi);
void DifferenceMatteInto(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key, double lightLo,
                         double lightHi, std::uint16_t* matte, LightMatte::Lanes lanes = LightMatte::Lanes::Widest);
// The plain reference the fast path is tested against: the surely-backing test by the light-
// following key's reference (LightMatteRowReference), the plate from the whole matte, and the
// rule on every pixel that is not backing, one by one.
std::vector<std::uint16_t> DifferenceMatteReference(const BMM_Color_64* pixels, int width, int height,
                                                    const KeyMatch& key, double lightLo, double lightHi);

// The whole-frame steps on their own, plain and a row at a time, for the tests: of a hard
// matte's backing (0), what does not agree with the key, or whose neighbours mostly do not, given
// back (0xFFFF); and a keyed matte's opaque texture filled.
void KeepBackingThatAgreesReference(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                    double lightLo, double lightHi, std::uint16_t* alpha);
void KeepBackingThatAgreesInRows(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                 double lightLo, double lightHi, std::uint16_t* alpha,
                                 LightMatte::Lanes lanes = LightMatte::Lanes::Widest);
void FillOpaqueTextureReference(std::uint16_t* alpha, int width, int height);
void FillOpaqueTextureInRows(std::uint16_t* alpha, int width, int height,
                             LightMatte::Lanes lanes = LightMatte::Lanes::Widest);

}  // namespace tarnwick_refine
