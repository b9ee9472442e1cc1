// The functions every plug-in module exports; the host finds them after loading the module (by
// name, on Windows by their ordinals 1 to 4), and the module entry runs on load and unload.
#pragma once

#include "ClassDesc.h"
#include "win32.h"

#if defined(_WIN32)
// The module's definition file (.def) exports these, undecorated and with their
// ordinals; DllMain is the entry the C runtime calls, not an export.
#  define PLUGIN_EXPORT
#else
#  define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
PLUGIN_EXPORT const char* LibDescription();
PLUGIN_EXPORT int LibNumberClasses();
PLUGIN_EXPORT ClassDesc* LibClassDesc(int i);
PLUGIN_EXPORT DWORD LibVersion();
PLUGIN_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
}

typedef const char* (*LibDescriptionProc)();
typedef int (*LibNumberClassesProc)();
typedef ClassDesc* (*LibClassDescProc)(int i);
typedef DWORD (*LibVersionProc)();
typedef BOOL(WINAPI* DllMainProc)(HINSTANCE module, DWORD reason, LPVOID reserved);
