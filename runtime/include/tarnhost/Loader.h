// Loading plug-in modules the way the host does: open the module (its static objects are built
// then), run its module entry with process attach, look up the four Lib exports and keep the
// class descriptors they answer. Unloading runs the entry with process detach, then closes the
// module (its static objects are torn down when no other load still holds it).
//
// On Windows the system's loader does the opening and closing (LoadLibrary, FreeLibrary) and
// runs the module entry itself; the four exports are taken by their ordinals 1 to 4, each of
// which must also be the export of its name. The handle is then the system's, shared by two
// loads of one file.
//
// Loads and unloads are serialised among themselves, so module entries never run concurrently;
// loaded plug-ins may be used from several threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ClassDesc.h"
#include "PluginExports.h"
#include "win32.h"

namespace tarnhost {

struct ModuleRecord;  // the runtime's record of one load

struct PluginExports {
    LibDescriptionProc description = nullptr;
    LibNumberClassesProc numberClasses = nullptr;
    LibClassDescProc classDesc = nullptr;
    LibVersionProc version = nullptr;
    DllMainProc entry = nullptr;  // null on Windows: the entry is the system loader's to call
};

class Plugin {
public:
    // Null on failure, with a message naming the module and what failed in *error. A module
    // whose entry refuses the attach has failed to load and is closed again.
    static std::unique_ptr<Plugin> Load(const std::string& path, std::string* error = nullptr);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The runtime's record of this load; what the module entry received.
    HINSTANCE Handle() const { return module_; }
    // The module's file, absolute.
    std::string Path() const;
    const PluginExports& Exports() const;

    // As answered at load.
    const std::string& Description() const { return description_; }
    DWORD Version() const { return version_; }
    const std::vector<ClassDesc*>& Classes() const { return classes_; }
    // The class with this identity, or null.
    ClassDesc* FindClass(SClass_ID superClass, Class_ID id) const;

private:
    explicit Plugin(ModuleRecord* record);
    static std::unique_ptr<Plugin> LoadLocked(const std::string& path, std::string* error);
    ModuleRecord* record_;
    HINSTANCE module_;
    std::string description_;
    DWORD version_ = 0;
    std::vector<ClassDesc*> classes_;
};

// The file of a loaded module given its handle (absolute path), or "" for a handle that is not
// a currently loaded module.
std::string ModuleFilePath(HINSTANCE module);

}  // namespace tarnhost
