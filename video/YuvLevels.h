// The numbers of a YUV matrix and of its code value levels, shared by the general conversion
// and the planar fast paths so that both read and write the same values.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace tarnwick_video {

// Luma weights of red and blue; green's is 1 - kr - kb.
struct Luma {
    double kr, kb;
};

inline Luma LumaOf(int matrix) {
    switch (matrix) {
        case AVCOL_SPC_BT709: return {0.2126, 0.0722};
        case AVCOL_SPC_FCC: return {0.30, 0.11};
        case AVCOL_SPC_SMPTE240M: return {0.212, 0.087};
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return {0.2627, 0.0593};
        default: return {0.299, 0.114};  // BT.601: BT470BG and SMPTE 170M
    }
}

// YUV code values of depth d to unit values and back, limited or full range.
struct Levels {
    double yOffset, yScale, cOffset, cScale, max;
    Levels(int depth, bool full) {
        const double s = double(1u << depth) / 256.0;
        max = double((1u << depth) - 1);
        if (full) {
            yOffset = 0;
            yScale = max;
            cOffset = double(1u << (depth - 1));
            cScale = max;
        } else {
            yOffset = 16 * s;
            yScale = 219 * s;
            cOffset = 128 * s;
            cScale = 224 * s;
        }
    }
};

}  // namespace tarnwick_video
