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
#pragma once

#include <cstdint>
#include <vector>

#include "host/Bitmap.h"
#include "kernels/KeyMatch.h"

namespace tarnwick_refine {

// The backing's estimate from the pixels whose alpha in `matte` is 0: kept per block of pixels
// and read at any pixel between block centres, so a 4K frame costs a few hundred kilobytes.
class BackingPlate {
public:
    BackingPlate(const BMM_Color_64* pixels, const std::uint16_t* matte, int width, int height, const KeyMatch& key);
    // The backing's three channels at pixel x, y, on the 16-bit scale.
    void At(int x, int y, double out[3]) const;
    // The same along row y, its blocks and weight found once.
    struct Row {
        const BackingPlate* plate;
        const double *upper, *lower;
        double fy;
        void At(int x, double out[3]) const;
    };
    Row RowOf(int y) const;

private:
    int gw_ = 0, gh_ = 0;
    std::vector<double> blocks_;  // three channels per block
    std::vector<int> x0_;         // each pixel's block to the left of it, and the weight of the next
    std::vector<double> fx_;
};

// The matte, one 16-bit alpha per pixel: returned, or written to `matte` (width x height).
std::vector<std::uint16_t> DifferenceMatte(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                           double lightLo, double lightHi);
void DifferenceMatteInto(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key, double lightLo,
                         double lightHi, std::uint16_t* matte);
// The same with the surely-backing test by the light-following key's plain reference
// (LightMatteRowReference) and the neighbourhood steps (the agreeing neighbours, the texture
// fill) by plain whole-frame loops, which the fast ones are tested against; the rest is shared.
std::vector<std::uint16_t> DifferenceMatteReference(const BMM_Color_64* pixels, int width, int height,
                                                    const KeyMatch& key, double lightLo, double lightHi);

}  // namespace tarnwick_refine
