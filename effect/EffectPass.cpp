// ApplyEffect: reads the parameters at the frame's time into the working values, derives the
// 16-bit key and thresholds, and rewrites each row's alpha in place, reporting progress to the
// host's abort callback. Every failure ends the pass quietly; rows already written stay written.
#include <cstdlib>

#include "effect/EffectParams.h"
#include "effect/EffectRows.h"
#include "effect/KeyAlphaEffect.h"
#include "kernels/RowBuffer.h"

namespace {

// A parameter that cannot be read keeps the working value it had.
void ReadInt(IParamBlock* block, int index, TimeValue t, std::int32_t& value) {
    int v = value;
    Interval valid = FOREVER;
    if (block->GetValue(index, t, v, valid)) value = v;
}

void ReadWorkingValues(KeyAlphaEffect& fx, TimeValue t) {
    IParamBlock* block = fx.pblock;
    Color c = fx.color;
    Interval valid = FOREVER;
    if (block->GetValue(PB_COLOR, t, c, valid)) fx.color = c;
    ReadInt(block, PB_RED, t, fx.thrR);
    ReadInt(block, PB_GREEN, t, fx.thrG);
    ReadInt(block, PB_BLUE, t, fx.thrB);
    ReadInt(block, PB_IGNORE_BG, t, fx.ignoreBg);
    ReadInt(block, PB_ALPHA, t, fx.alpha);
    ReadInt(block, PB_INVERT, t, fx.invert);

    fx.thrR = Clamp255(fx.thrR);
    fx.thrG = Clamp255(fx.thrG);
    fx.thrB = Clamp255(fx.thrB);
    fx.alpha = Clamp255(fx.alpha);

    fx.keyR16 = KeyChannel16(fx.color.r);
    fx.keyG16 = KeyChannel16(fx.color.g);
    fx.keyB16 = KeyChannel16(fx.color.b);
    fx.thrR16 = fx.thrR << 8;
    fx.thrG16 = fx.thrG << 8;
    fx.thrB16 = fx.thrB << 8;
}

}  // namespace

void KeyAlphaEffect::ApplyEffect(TimeValue t, Bitmap* bm, RenderGlobalContext*,
                                 CheckAbortCallback* cb) {
    if (bm == nullptr || pblock == nullptr) return;
    ReadWorkingValues(*this, t);

    const KeyMatch key{keyR16, keyG16, keyB16, thrR16, thrG16, thrB16};
    const WORD matchAlpha = invert != 0 ? 0xFFFF : 0x0000;
    const std::int32_t ignore = ignoreBg != 0 ? 1 : 0;
    // Taken once: every read, write and pixel loop uses these.
    const int height = bm->Height();
    const int width = bm->Width();

    BMM_Color_64* row = NewRowBuffer(width);
    if (row == nullptr) return;
    if (cb != nullptr) cb->SetTitle("Tarnwick Effect");
    for (int y = 0; y < height; ++y) {
        if (cb != nullptr) {
            cb->Progress(y, height);
            if (cb->Check() == TRUE) break;
        }
        if (bm->GetPixels(0, y, width, row) != 1) break;
        KeyEffectRow(row, width, key, matchAlpha, ignore, alpha);
        if (bm->PutPixels(0, y, width, row) != 1) break;
    }
    std::free(row);
}
