// The host's assertion report: a plug-in names the source line and file of a state that
// should not occur; the host records and shows it and carries on.
#pragma once

#include "HostApi.h"

extern "C" HOSTAPI void assert1(int line, const char* file);
