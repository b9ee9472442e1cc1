// The render effect's parameter tables, as the host sees them.
#include "effect/EffectParams.h"

#include "registry/InitOrder.h"
#include "resources/resource.h"

// Version 2, seven parameters.
//                                  type       user     animatable id
ParamBlockDescID descVer2[kKeyParamCount] = {
    {TYPE_RGBA, nullptr, TRUE, 0},   // PB_COLOR      key colour, created (0, 0, 1)
    {TYPE_INT, nullptr, TRUE, 1},    // PB_RED        red threshold 0..255, created 2
    {TYPE_INT, nullptr, TRUE, 2},    // PB_BLUE       blue threshold, created 2
    {TYPE_INT, nullptr, TRUE, 3},    // PB_GREEN      green threshold, created 2
    {TYPE_INT, nullptr, FALSE, 4},   // PB_IGNORE_BG  leave near-match alpha alone, created 0
    {TYPE_INT, nullptr, TRUE, 5},    // PB_ALPHA      ignore-background tolerance 0..255, created 0
    {TYPE_INT, nullptr, FALSE, 6},   // PB_INVERT     matches opaque, the rest clear, created 0
};

// Version 1, the older four-parameter layout: colour and the three thresholds.
ParamBlockDescID descVer1[kKeyParamCountV1] = {
    {TYPE_RGBA, nullptr, TRUE, 0},
    {TYPE_INT, nullptr, TRUE, 1},
    {TYPE_INT, nullptr, TRUE, 2},
    {TYPE_INT, nullptr, TRUE, 3},
};

// Green (index 3) sits above blue (index 2) on the page.
ParamUIDesc descParam[kKeyControlCount] TARNWICK_INIT_ORDER(TARNWICK_RANK_EFFECT_CONTROLS) = {
    ParamUIDesc(PB_COLOR, TYPE_COLORSWATCH, IDC_KEY_SWATCH),
    ParamUIDesc(PB_RED, EDITTYPE_INT, IDC_RED_EDIT, IDC_RED_SPIN, 0.0f, 255.0f, 1.0f, defaultDim),
    ParamUIDesc(PB_GREEN, EDITTYPE_INT, IDC_GREEN_EDIT, IDC_GREEN_SPIN, 0.0f, 255.0f, 1.0f, defaultDim),
    ParamUIDesc(PB_BLUE, EDITTYPE_INT, IDC_BLUE_EDIT, IDC_BLUE_SPIN, 0.0f, 255.0f, 1.0f, defaultDim),
    ParamUIDesc(PB_IGNORE_BG, TYPE_SINGLECHEKBOX, IDC_IGNORE_BG),
    ParamUIDesc(PB_ALPHA, EDITTYPE_INT, IDC_ALPHA_EDIT, IDC_ALPHA_SPIN, 0.0f, 255.0f, 1.0f, defaultDim),
    ParamUIDesc(PB_INVERT, TYPE_SINGLECHEKBOX, IDC_INVERT),
};

ParamVersionDesc oldVersions[1] TARNWICK_INIT_ORDER(TARNWICK_RANK_EFFECT_OLD_VERSIONS) = {
    ParamVersionDesc(descVer1, kKeyParamCountV1, 1),
};

ParamVersionDesc curVersion TARNWICK_INIT_ORDER(TARNWICK_RANK_EFFECT_CURRENT_VERSION)(
    descVer2, kKeyParamCount, KEY_PARAM_VERSION);

CStr ParamNameOf(int index) {
    switch (index) {
    case PB_COLOR: return CStr("Color");
    case PB_RED: return CStr("Red");
    case PB_BLUE: return CStr("Blue");
    case PB_GREEN: return CStr("Green");
    case PB_IGNORE_BG: return CStr("Ignore Background");
    case PB_ALPHA: return CStr("Alpha");
    case PB_INVERT: return CStr("Invert effect");
    default: return CStr("DontShootTheProgrammer!");
    }
}
