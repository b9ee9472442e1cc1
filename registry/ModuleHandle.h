// The module handle: set on process attach, cleared on process detach (plugin/DllMain.cpp).
// Dialog templates are loaded and custom controls registered with it.
#pragma once

#include "host/win32.h"

extern HINSTANCE g_hInstance;
