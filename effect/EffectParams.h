// The render effect's parameters: block layouts of the current and the older version, the
// rollup control table, their names and display dimensions.
#pragma once

#include "host/CStr.h"
#include "host/ParamBlock.h"
#include "host/ParamDimension.h"
#include "host/ParamMap.h"

// Parameter indices of the current block (index = id). Blue comes before green.
enum KeyEffectParam {
    PB_COLOR = 0,
    PB_RED = 1,
    PB_BLUE = 2,
    PB_GREEN = 3,
    PB_IGNORE_BG = 4,
    PB_ALPHA = 5,
    PB_INVERT = 6,
};

#define KEY_PARAM_VERSION 2

inline constexpr int kKeyParamCount = 7;
inline constexpr int kKeyParamCountV1 = 4;
inline constexpr int kKeyControlCount = 7;

extern ParamBlockDescID descVer2[kKeyParamCount];
extern ParamBlockDescID descVer1[kKeyParamCountV1];
// The rollup page's controls, in the order the parameter map receives them.
extern ParamUIDesc descParam[kKeyControlCount];
// Older layouts a saved block may have (one: version 1), and the current one.
extern ParamVersionDesc oldVersions[1];
extern ParamVersionDesc curVersion;

// A new CStr with the parameter's name; "DontShootTheProgrammer!" for any other index.
CStr ParamNameOf(int index);
