// Library-wide state of the module and the two class descriptors the exports hand out.
#pragma once

#include "host/ClassDesc.h"
#include "host/win32.h"

// The module handle: set on process attach, cleared on process detach. Dialog templates are
// loaded and custom controls registered with it.
extern HINSTANCE g_hInstance;

ClassDesc* GetFilterClassDesc();
ClassDesc* GetEffectClassDesc();
