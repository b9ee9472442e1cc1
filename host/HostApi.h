// Linkage of the host's own modules as seen from a plug-in. The runtime that implements
// these declarations is built with TARNHOST_BUILDING defined.
#pragma once

#if defined(_WIN32)
#  if defined(TARNHOST_BUILDING)
#    define HOSTAPI __declspec(dllexport)
#  else
#    define HOSTAPI __declspec(dllimport)
#  endif
#else
#  define HOSTAPI __attribute__((visibility("default")))
#endif
