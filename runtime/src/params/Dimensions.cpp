// The host's two standard display dimensions.
#include "ParamDimension.h"

namespace {

class DefaultDimension final : public ParamDimension {
public:
    constexpr DefaultDimension() = default;
    DimType DimensionType() override { return DIM_WORLD; }
    float Convert(float value) override { return value; }
    float UnConvert(float value) override { return value; }
};

// Colour channels stored as 0..1, shown as 0..255.
class Color255Dimension final : public ParamDimension {
public:
    constexpr Color255Dimension() = default;
    DimType DimensionType() override { return DIM_COLOR255; }
    float Convert(float value) override { return value * 255.0f; }
    float UnConvert(float value) override { return value / 255.0f; }
};

constinit DefaultDimension g_defaultDim;
constinit Color255Dimension g_color255Dim;

}  // namespace

// Constant-initialised, so plug-in tables built during their own static initialisation can
// already use them.
constinit ParamDimension* defaultDim = &g_defaultDim;
constinit ParamDimension* stdColor255Dim = &g_color255Dim;
