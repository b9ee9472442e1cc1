// What a host of Tarnwick.dlv knows about it before loading it: the identities of the two
// classes it asks the module for, and where the project's own hosts (tarnwick, tarnwick-demo)
// look for the module when they are not told.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "ClassDesc.h"

namespace tarnhost {

inline const Class_ID kTarnwickFilterClassId(0x481278b7, 0x6c8e0027);
inline const Class_ID kTarnwickEffectClassId(0x64e53c27, 0x1e6118a0);

// The file `name` beside the running executable ("Tarnwick.dlv" when that cannot be told).
inline std::string ModuleBesideExecutable(const std::string& name = "Tarnwick.dlv") {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? name : (self.parent_path() / name).string();
}

}  // namespace tarnhost
