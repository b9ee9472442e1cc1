// The runtime's record of one load of a plug-in module, on every platform.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "loader/SystemModules.h"
#include "tarnhost/Loader.h"

namespace tarnhost {

struct ModuleResourceData;  // dialogs/ModuleResources.cpp

// A module's resources, read from its file and parsed once, on first use, and then shared by
// every dialog and page made from them. Outlives the record while anyone still uses it.
struct ModuleResourceSlot {
    std::once_flag once;
    std::shared_ptr<const ModuleResourceData> data;  // null when the module's resources are unusable
    std::string error;                               // why, naming the module's file
};

struct ModuleRecord {
    loader::Library library = nullptr;
    HINSTANCE handle = nullptr;  // loader::ModuleHandle
    std::string path;            // absolute
    PluginExports exports;
    // The runtime ran the entry with process attach, so it owes it process detach.
    bool attached = false;
    std::shared_ptr<ModuleResourceSlot> resources = std::make_shared<ModuleResourceSlot>();
};

// The resource slot of a loaded module and its file, or null for a handle that is not a
// currently loaded module.
std::shared_ptr<ModuleResourceSlot> ModuleResourceSlotOf(HINSTANCE module, std::string* path);

}  // namespace tarnhost
