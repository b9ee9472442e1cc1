// Plug-in modules opened with the system's loader. LoadLibrary builds the module's static
// objects and runs its DllMain (the C runtime's start-up calls it), so the runtime never calls
// the entry itself; FreeLibrary runs it with process detach. An export must be the same
// function by its name and by its ordinal: a module whose table says otherwise is not the
// module the host was built for.
#include <windows.h>

#include "loader/SystemModules.h"
#include "win32/SystemText.h"

namespace tarnhost::loader {

bool SystemRunsModuleEntry() { return true; }

OpenedLibrary OpenLibrary(const std::string& path) {
    OpenedLibrary opened;
    // No message box for a module that cannot be found or loaded: the error is the answer.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryW(win32::Widen(path).c_str());
    const DWORD loadError = GetLastError();
    SetErrorMode(oldMode);
    opened.library = library;
    if (library == nullptr) {
        opened.entryRefused = loadError == ERROR_DLL_INIT_FAILED;
        if (!opened.entryRefused) opened.why = win32::SystemMessage(loadError);
    }
    return opened;
}

std::string LibraryFile(Library library, const std::string& path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(library), buffer.data(),
                                           static_cast<DWORD>(buffer.size()));
        if (n == 0) return path;
        if (n < buffer.size()) return win32::Narrow(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

HINSTANCE ModuleHandle(Library library, const void*) { return static_cast<HMODULE>(library); }

ExportLookup FindExport(Library library, const char* name, unsigned ordinal, AnyProc* proc) {
    auto module = static_cast<HMODULE>(library);
    const FARPROC byName = GetProcAddress(module, name);
    // AnyProc is the generic function type, which any function pointer converts to and from.
    *proc = reinterpret_cast<AnyProc>(byName);
    if (byName == nullptr) return ExportLookup::Missing;
    if (ordinal != 0 && GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) != byName) return ExportLookup::NotAtOrdinal;
    return ExportLookup::Found;
}

void CloseLibrary(Library library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace tarnhost::loader
