// A module's dialog templates on Windows: found by the system in the module's resources
// (FindResource, LoadResource), then parsed with the runtime's own template reader, so a host
// sees the same DialogTemplate as on Linux.
#include <windows.h>

#include <span>

#include "tarnhost/Loader.h"
#include "tarnhost/Resources.h"
#include "util/NoThrow.h"

namespace tarnhost {
namespace {

std::string TemplateName(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return name != nullptr ? std::string("\"") + name + "\"" : std::string("0");
}

std::string ModuleName(HINSTANCE module) {
    const std::string path = ModuleFilePath(module);
    if (!path.empty()) return path;
    char buffer[MAX_PATH] = {};
    return GetModuleFileNameA(module, buffer, sizeof buffer) > 0 ? buffer : "the module";
}

}  // namespace

std::shared_ptr<const DialogTemplate> LoadDialogTemplate(HINSTANCE module, LPCSTR name, std::string* error) {
    return NoThrow<std::shared_ptr<const DialogTemplate>>(nullptr, [&]() -> std::shared_ptr<const DialogTemplate> {
        HRSRC found = module != nullptr ? FindResourceA(module, name, MAKEINTRESOURCEA(RT_DIALOG_TYPE)) : nullptr;
        HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
        const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (bytes == nullptr) {
            if (error) *error = "no dialog template " + TemplateName(name) + " in the module";
            return nullptr;
        }
        const std::span<const std::uint8_t> data(static_cast<const std::uint8_t*>(bytes),
                                                 SizeofResource(module, found));
        std::string why;
        auto parsed = ParseDialogTemplate(data, &why);
        if (!parsed) {
            if (error) *error = ModuleName(module) + ": dialog template " + TemplateName(name) + ": " + why;
            return nullptr;
        }
        return std::make_shared<const DialogTemplate>(std::move(*parsed));
    });
}

}  // namespace tarnhost
