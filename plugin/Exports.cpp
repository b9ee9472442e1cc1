// The four functions through which the host enumerates the plug-in's classes.
#include "host/PluginExports.h"
#include "plugin/Module.h"

namespace {

// The host interface version this module is built for.
constexpr DWORD kHostInterfaceVersion = (0x0BB8u << 16) | (0x07u << 8) | 0x00u;
static_assert(kHostInterfaceVersion == 196609792u);

}  // namespace

extern "C" const char* LibDescription() {
    return "Tarnwick Image Compositor (www.tarnwick.example)";
}

extern "C" int LibNumberClasses() { return 2; }

extern "C" ClassDesc* LibClassDesc(int i) {
    switch (i) {
    case 0: return GetFilterClassDesc();
    case 1: return GetEffectClassDesc();
    default: return nullptr;
    }
}

extern "C" DWORD LibVersion() { return kHostInterfaceVersion; }
