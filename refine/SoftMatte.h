// The key's matte from colours, as the filter's pass decides it and beyond: the excess of a
// pixel over the key's box, soft edges over that excess, and the key that follows the light.
// Pure functions of rows; no host calls.
#pragma once

#include <cstdint>

#include "host/Bitmap.h"
#include "kernels/KeyMatch.h"

namespace tarnwick_refine {

// How far a pixel lies outside the key's box, on the 16-bit scale: the largest over red, green
// and blue of |pixel - key| - threshold + 1, and 0 inside. Zero exactly when the pass's match
// (MatchesKey) holds.
std::int32_t BoxExcess(const BMM_Color_64& p, const KeyMatch& k);

// Alpha for an excess with soft edges over softness x 256 (softness 0: opaque at any excess).
std::uint16_t AlphaForExcess(std::int64_t excess, int softness);

// Alpha of each pixel of a row from its colour, with the light range 1,1: at softness 0 exactly
// the filter's pass in filter use (0 where it matches, opaque elsewhere). A branch-free loop;
// SoftMatteRowReference is the plain definition it is tested against.
void SoftMatteRow(const BMM_Color_64* row, int width, const KeyMatch& k, int softness, std::uint16_t* alpha);
void SoftMatteRowReference(const BMM_Color_64* row, int width, const KeyMatch& k, int softness,
                           std::uint16_t* alpha);

// The excess when the key may be scaled by any s in [lo, hi]: the smallest over s of the
// largest per-channel excess, found exactly (each channel's excess is |p - sK| less a constant,
// so the minimum of their maximum lies at an end of [lo, hi] or where a falling and a rising
// line cross).
double LightExcess(const BMM_Color_64& p, const KeyMatch& k, double lo, double hi);

// Alpha of a row with the key following the light. lo == hi == 1 gives SoftMatteRow's result.
// LightMatteRowReference decides each pixel in turn (two exact shortcuts, then the search) and
// is what the tests compare with; LightMatteRow settles most pixels in SIMD lanes first (the
// opaque shortcut by each channel's exact thresholds, the transparent one in floats with a
// margin wider than their rounding) and hands the rest to the reference's decision.
void LightMatteRow(const BMM_Color_64* row, int width, const KeyMatch& k, int softness, double lo, double hi,
                   std::uint16_t* alpha);
void LightMatteRowReference(const BMM_Color_64* row, int width, const KeyMatch& k, int softness, double lo,
                            double hi, std::uint16_t* alpha);

// LightMatteRow with its per-key work (the opaque thresholds, the float constants) done once,
// for every row of a frame.
class LightMatte {
public:
    // The SIMD lanes the shortcuts may use: the widest the processor has up to these (the same
    // alpha whichever; tests run each).
    enum class Lanes { Plain, Avx2, Avx512, Widest = Avx512 };

    LightMatte(const KeyMatch& k, int softness, double lo, double hi, Lanes lanes = Lanes::Widest);
    void Row(const BMM_Color_64* row, int width, std::uint16_t* alpha) const;

    // The shortcuts' constants as floats: key, thresholds less the margin, the opaque spans'
    // ends, 1 / |K|^2 and the range.
    struct Shortcuts {
        float K[3], inner[3], low[3], high[3], inv, lo, hi;
    };

private:
    KeyMatch key_;
    int softness_;
    double lo_, hi_;
    Lanes lanes_;
    Shortcuts sc_{};
};

}  // namespace tarnwick_refine
