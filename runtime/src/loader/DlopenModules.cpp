// Plug-in modules opened with dlopen. ELF has no module entry of its own and no export
// ordinals: the runtime calls the module's DllMain itself, and exports are found by name.
#include <dlfcn.h>
#include <link.h>

#include <filesystem>

#include "loader/SystemModules.h"

namespace tarnhost::loader {

bool SystemRunsModuleEntry() { return false; }

OpenedLibrary OpenLibrary(const std::string& path) {
    OpenedLibrary opened;
    dlerror();
    opened.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (opened.library == nullptr) {
        const char* e = dlerror();
        opened.why = e != nullptr ? e : "unknown error";
    }
    return opened;
}

std::string LibraryFile(Library library, const std::string& path) {
    link_map* map = nullptr;
    std::string file = path;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0') {
        file = map->l_name;
    }
    std::error_code ec;
    auto absolute = std::filesystem::absolute(file, ec);
    return ec ? file : absolute.lexically_normal().string();
}

HINSTANCE ModuleHandle(Library, const void* record) {
    return reinterpret_cast<HINSTANCE>(const_cast<void*>(record));
}

ExportLookup FindExport(Library library, const char* name, unsigned, AnyProc* proc) {
    *proc = reinterpret_cast<AnyProc>(dlsym(library, name));
    return *proc != nullptr ? ExportLookup::Found : ExportLookup::Missing;
}

void CloseLibrary(Library library) { dlclose(library); }

}  // namespace tarnhost::loader
