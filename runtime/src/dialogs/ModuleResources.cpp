// Finding a module's resources: the ".rsrc" section of a plug-in module's ELF file, or bytes a
// host application added as a resource module of its own.
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "dialogs/ByteReader.h"
#include "tarnhost/Loader.h"
#include "tarnhost/Resources.h"

namespace tarnhost {
namespace {

constexpr const char* kSectionName = ".rsrc";
// A plug-in's resources are small; a larger section is taken as damage.
constexpr std::uint64_t kMaxSectionBytes = 64u << 20;

// Reads n bytes at `offset`, failing (before allocating anything) when they are not all in the
// file.
bool ReadAt(std::ifstream& file, std::uint64_t fileSize, std::uint64_t offset, std::uint64_t n,
            std::vector<std::uint8_t>& out) {
    if (offset > fileSize || n > fileSize - offset) return false;
    out.assign(static_cast<std::size_t>(n), 0);
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file) return false;
    file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(file.gcount()) == n;
}

std::uint64_t U64At(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}
std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t U16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

struct ResourceModules {
    std::mutex mutex;
    std::map<std::uintptr_t, std::shared_ptr<const std::vector<ResourceEntry>>> modules;
    // Handles of in-memory resource modules: odd values, never an address of a loaded module.
    std::uintptr_t next = 0x7E500001;
};

ResourceModules& Modules() {
    static ResourceModules* m = new ResourceModules;
    return *m;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadModuleResourceSection(const std::string& path,
                                                                   std::string* error) {
    auto fail = [&](const std::string& what) -> std::optional<std::vector<std::uint8_t>> {
        if (error) *error = path + ": " + what;
        return std::nullopt;
    };
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("cannot open the module file");
    file.seekg(0, std::ios::end);
    const std::uint64_t fileSize = static_cast<std::uint64_t>(file.tellg());
    std::vector<std::uint8_t> header;
    if (!ReadAt(file, fileSize, 0, 64, header)) return fail("not an ELF file (too short)");
    if (std::memcmp(header.data(), "\x7f" "ELF", 4) != 0) return fail("not an ELF file");
    if (header[4] != 2 || header[5] != 1) return fail("not a 64-bit little-endian ELF file");
    std::uint64_t shoff = U64At(header, 0x28);
    std::uint16_t shentsize = U16At(header, 0x3A);
    std::uint16_t shnum = U16At(header, 0x3C);
    std::uint16_t shstrndx = U16At(header, 0x3E);
    if (shoff == 0 || shnum == 0) return fail("the module has no section table");
    if (shentsize < 64 || shstrndx >= shnum) return fail("damaged section table");
    std::vector<std::uint8_t> table;
    if (!ReadAt(file, fileSize, shoff, std::uint64_t{shentsize} * shnum, table))
        return fail("section table runs past the end of the file");
    auto section = [&](std::size_t i) { return static_cast<std::size_t>(i) * shentsize; };
    std::uint64_t strOff = U64At(table, section(shstrndx) + 0x18);
    std::uint64_t strSize = U64At(table, section(shstrndx) + 0x20);
    if (strSize > kMaxSectionBytes) return fail("damaged section name table");
    std::vector<std::uint8_t> names;
    if (!ReadAt(file, fileSize, strOff, strSize, names))
        return fail("section name table runs past the end of the file");
    const std::size_t wanted = std::strlen(kSectionName);
    for (std::size_t i = 0; i < shnum; ++i) {
        std::uint32_t nameOff = U32At(table, section(i));
        if (nameOff >= names.size() || names.size() - nameOff < wanted + 1) continue;
        if (std::memcmp(names.data() + nameOff, kSectionName, wanted + 1) != 0) continue;
        std::uint32_t type = U32At(table, section(i) + 4);
        if (type == 8 /* SHT_NOBITS */) return fail("the resource section holds no bytes");
        std::uint64_t off = U64At(table, section(i) + 0x18);
        std::uint64_t size = U64At(table, section(i) + 0x20);
        if (size > kMaxSectionBytes) return fail("the resource section is implausibly large");
        std::vector<std::uint8_t> bytes;
        if (!ReadAt(file, fileSize, off, size, bytes))
            return fail("the resource section runs past the end of the file");
        return bytes;
    }
    return fail("the module carries no resources (no " + std::string(kSectionName) + " section)");
}

std::optional<std::vector<ResourceEntry>> ModuleResources(HINSTANCE module, std::string* error) {
    {
        auto& m = Modules();
        std::lock_guard lock(m.mutex);
        auto it = m.modules.find(reinterpret_cast<std::uintptr_t>(module));
        if (it != m.modules.end()) return *it->second;
    }
    std::string path = ModuleFilePath(module);
    if (path.empty()) {
        if (error) *error = "no module is loaded with that handle";
        return std::nullopt;
    }
    auto bytes = ReadModuleResourceSection(path, error);
    if (!bytes) return std::nullopt;
    std::string parseError;
    auto entries = ParseResourceFile(*bytes, &parseError);
    if (!entries && error) *error = path + ": " + parseError;
    return entries;
}

std::optional<DialogTemplate> LoadDialogTemplate(HINSTANCE module, LPCSTR name,
                                                 std::string* error) {
    auto entries = ModuleResources(module, error);
    if (!entries) return std::nullopt;
    ResourceName wanted = ResourceName::From(name);
    ResourceName dialogType;
    dialogType.ordinal = RT_DIALOG_TYPE;
    for (const ResourceEntry& e : *entries) {
        if (!e.type.Matches(dialogType) || !e.name.Matches(wanted)) continue;
        std::string parseError;
        auto t = ParseDialogTemplate(e.data, &parseError);
        if (!t && error) *error = parseError;
        return t;
    }
    if (error)
        *error = "no dialog template " +
                 (wanted.isOrdinal ? std::to_string(wanted.ordinal) : "\"" + wanted.text + "\"") +
                 " in the module";
    return std::nullopt;
}

HINSTANCE AddResourceModule(std::vector<std::uint8_t> resBytes, std::string* error) {
    auto entries = ParseResourceFile(resBytes, error);
    if (!entries) return nullptr;
    auto& m = Modules();
    std::lock_guard lock(m.mutex);
    std::uintptr_t handle = m.next;
    m.next += 2;
    m.modules.emplace(handle, std::make_shared<const std::vector<ResourceEntry>>(std::move(*entries)));
    return reinterpret_cast<HINSTANCE>(handle);
}

bool RemoveResourceModule(HINSTANCE module) {
    auto& m = Modules();
    std::lock_guard lock(m.mutex);
    return m.modules.erase(reinterpret_cast<std::uintptr_t>(module)) > 0;
}

}  // namespace tarnhost
