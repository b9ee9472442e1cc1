// The smallest plug-in module: the four exports and the module entry, no classes.
#include "PluginExports.h"

extern "C" const char* LibDescription() { return "My plug-in"; }
extern "C" int LibNumberClasses() { return 0; }
extern "C" ClassDesc* LibClassDesc(int) { return nullptr; }
extern "C" DWORD LibVersion() { return 196609792u; }
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
