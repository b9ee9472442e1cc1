// The refinement of a matte the effect's pass made, in the pixels' alpha: despill, cleanup and
// masks (the effect keys by its own rule, so soft edges and the light range are not its). The
// command line's effect and the viewer's run this same function.
#pragma once

#include "refine/RefineStage.h"

namespace tarnwick_engine {

// The screen for despill is the dominant channel of the pixels the pass keyed (those whose alpha
// is `matchAlpha`: 0, or 65535 when the effect inverts), since the effect's key may be animated.
void RefineEffectMatte(BMM_Color_64* pixels, int width, int height, WORD matchAlpha,
                       const tarnwick_refine::RefineSettings& s, const tarnwick_refine::FrameMasks& masks);

}  // namespace tarnwick_engine
