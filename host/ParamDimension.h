// The display unit of a parameter: how the host shows a stored value.
#pragma once

#include "HostApi.h"

enum DimType {
    DIM_WORLD = 0,
    DIM_ANGLE = 1,
    DIM_COLOR = 2,
    DIM_COLOR255 = 3,
    DIM_PERCENT = 4,
    DIM_NORMALIZED = 5,
    DIM_CUSTOM = 6,
};

class HOSTAPI ParamDimension {
public:
    virtual DimType DimensionType() = 0;
    virtual float Convert(float value) = 0;
    virtual float UnConvert(float value) = 0;

protected:
    ~ParamDimension() = default;
};

// Unscaled numbers, and colours shown on a 0..255 scale.
extern "C" HOSTAPI ParamDimension* defaultDim;
extern "C" HOSTAPI ParamDimension* stdColor255Dim;
