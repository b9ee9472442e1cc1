// The two class descriptors the exports hand out.
#pragma once

#include "host/ClassDesc.h"

ClassDesc* GetFilterClassDesc();
ClassDesc* GetEffectClassDesc();
