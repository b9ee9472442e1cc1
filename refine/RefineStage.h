// The matte refinement stage on one frame, after the plug-in's pass: the matte made again from
// the frame's colours (soft edges, the key that follows the light), the input's own alpha kept,
// cleanup (despeckle, shrink, grow, feather), garbage and holdout mattes, then despill of the
// colours that stay. Works on a plain RGBA64 image; no host calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/Bitmap.h"
#include "kernels/KeyMatch.h"
#include "refine/RefineSettings.h"

namespace tarnwick_refine {

// A frame's garbage and holdout weights, one per pixel (empty: none), read by the front end
// from the settings' rectangles or files.
struct FrameMasks {
    std::vector<std::uint16_t> garbage, holdout;
};

// The key and thresholds the filter's pass compares with, read from its settings block's bytes
// (the 16-bit key at bytes 4..9, the thresholds at 12..23, as the filter stores them).
KeyMatch FilterBlockKey(const std::uint8_t* block);

// The matte of the frame's colours by the key's rule with soft edges and the light range: at
// softness 0 and range 1,1 exactly the filter's matte in filter use.
std::vector<std::uint16_t> KeyMatte(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key,
                                    const RefineSettings& s);
// The same into `matte`, width x height samples: what RefineKeyedFrame keys with, so a rule
// for the key's matte belongs here.
void KeyMatteInto(const BMM_Color_64* pixels, int width, int height, const KeyMatch& key, const RefineSettings& s,
                  std::uint16_t* matte);

// Cleanup and masks on a matte, in the stage's order: despeckle, shrink, grow, feather,
// garbage, holdout.
void CleanMatte(std::uint16_t* matte, int width, int height, const RefineSettings& s, const FrameMasks& masks);

// The stage's last step: with despill, the pixels the matte keeps despilled; then the matte
// written into the pixels' alpha.
void WriteRefinedMatte(BMM_Color_64* pixels, int width, int height, const KeyMatch& key, const RefineSettings& s,
                       const std::uint16_t* matte);

// The whole stage for the filter in filter use: `pixels` hold the frame's colours (and, with
// keepAlpha, its own alpha, as read); their alpha is replaced by the refined matte and, with
// despill, their colours despilled.
void RefineKeyedFrame(BMM_Color_64* pixels, int width, int height, const KeyMatch& key, const RefineSettings& s,
                      const FrameMasks& masks);

// The stage for a matte another pass made (the effect's): `pixels` carry it in their alpha;
// cleanup, masks and despill only (the key's rule is the pass's own).
void RefineMattedFrame(BMM_Color_64* pixels, int width, int height, const KeyMatch& key, const RefineSettings& s,
                       const FrameMasks& masks);

// A refined composite's over: `fg` laid over `bg` in straight alpha, count pixels: out alpha =
// aF + aB (1 - aF), the colours weighted accordingly; where both are transparent, BG as it is.
void LayOverStraight(BMM_Color_64* bg, const BMM_Color_64* fg, std::size_t count);

// A refined composite on one frame: `fg` (its own alpha kept) keyed by the stage, then laid over
// `bg`, which holds the result. Returns how many of FG's pixels the stage made transparent.
std::uint64_t RefinedComposite(BMM_Color_64* bg, const BMM_Color_64* fg, int width, int height, const KeyMatch& key,
                      const RefineSettings& s, const FrameMasks& masks);

}  // namespace tarnwick_refine
