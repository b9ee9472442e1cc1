// The platform's side of loading a plug-in module: opening its file, finding an export, and
// closing it again. Everything else about a load (the module entry's calls, the four exports'
// calls, the class descriptors kept, the unload order, the messages) is the portable loader's
// (Loader.cpp). DlopenModules.cpp on Linux, win32/SystemModules.cpp on Windows.
#pragma once

#include <string>

#include "win32.h"

namespace tarnhost::loader {

// A module as the platform's loader holds it: dlopen's handle, or the HMODULE.
using Library = void*;
// Any function, as an export is found; converted to the export's own type by the caller.
using AnyProc = void (*)();

// True where the platform's loader runs the module entry itself, with process attach while
// opening and process detach while closing (Windows). Elsewhere the runtime calls it.
bool SystemRunsModuleEntry();

struct OpenedLibrary {
    Library library = nullptr;
    // With no library: the system ran the module entry and it refused the attach.
    bool entryRefused = false;
    // With no library and no refusal: the system's reason.
    std::string why;
};
OpenedLibrary OpenLibrary(const std::string& path);

// The file the platform opened for `path` (it may have searched for a bare name), absolute;
// `path` itself when the platform cannot say.
std::string LibraryFile(Library library, const std::string& path);

// The handle a module is known by, which its entry receives and its resources are found by:
// the system's module handle where there is one, else the runtime's record of the load.
HINSTANCE ModuleHandle(Library library, const void* record);

enum class ExportLookup { Found, Missing, NotAtOrdinal };
// The export named `name` into *proc. Where export tables have ordinals (Windows), the export
// at `ordinal` must be that same function; ordinal 0 looks by name alone.
ExportLookup FindExport(Library library, const char* name, unsigned ordinal, AnyProc* proc);

void CloseLibrary(Library library);

}  // namespace tarnhost::loader
