// Finding a module's resources: the ".rsrc" section of a plug-in module's ELF file, or bytes a
// host application added as a resource module of its own. Either is parsed once, dialog
// templates included, and shared from then on.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "dialogs/ByteReader.h"
#include "loader/ModuleRecord.h"
#include "tarnhost/Loader.h"
#include "tarnhost/Resources.h"

namespace tarnhost {

struct ModuleResourceData {
    struct Dialog {
        ResourceName name;
        std::shared_ptr<const DialogTemplate> parsed;  // null when malformed
        std::string error;                             // why, naming the module and the template
    };
    std::vector<ResourceEntry> entries;
    std::vector<Dialog> dialogs;
};

namespace {

using detail::ByteReader;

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

struct ElfHeader {
    std::uint64_t shoff = 0;
    std::uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
};

// The section-table fields of a 64-bit ELF header (the caller has checked it is 64 bytes).
ElfHeader ReadElfHeader(std::span<const std::uint8_t> header) {
    ElfHeader h;
    ByteReader r(header);
    r.Skip(0x28);
    r.U64(h.shoff);
    r.Skip(0x3A - 0x30);
    r.U16(h.shentsize);
    r.U16(h.shnum);
    r.U16(h.shstrndx);
    return h;
}

struct SectionHeader {
    std::uint32_t name = 0, type = 0;
    std::uint64_t offset = 0, size = 0;
};

// One entry of the section table (the caller has checked it is at least 64 bytes).
SectionHeader ReadSectionHeader(std::span<const std::uint8_t> entry) {
    SectionHeader s;
    ByteReader r(entry);
    r.U32(s.name);
    r.U32(s.type);
    r.Skip(0x18 - 0x08);  // flags, address
    r.U64(s.offset);
    r.U64(s.size);
    return s;
}

std::string TemplateName(const ResourceName& name) {
    return name.isOrdinal ? std::to_string(name.ordinal) : "\"" + name.text + "\"";
}

// Parses the whole of a module's resources once: the .res file (null and *error when it is
// malformed) and every dialog template in it. `origin` names the module in a template's error.
std::shared_ptr<const ModuleResourceData> Parse(std::span<const std::uint8_t> resBytes, const std::string& origin,
                                                std::string* error) {
    auto entries = ParseResourceFile(resBytes, error);
    if (!entries) return nullptr;
    auto data = std::make_shared<ModuleResourceData>();
    data->entries = std::move(*entries);
    ResourceName dialogType;
    dialogType.ordinal = RT_DIALOG_TYPE;
    for (const ResourceEntry& e : data->entries) {
        if (!e.type.Matches(dialogType)) continue;
        ModuleResourceData::Dialog d;
        d.name = e.name;
        std::string templateError;
        if (auto t = ParseDialogTemplate(e.data, &templateError))
            d.parsed = std::make_shared<const DialogTemplate>(std::move(*t));
        else
            d.error = origin + ": dialog template " + TemplateName(e.name) + " is malformed: " + templateError;
        data->dialogs.push_back(std::move(d));
    }
    return data;
}

struct ResourceModules {
    std::mutex mutex;
    std::map<std::uintptr_t, std::shared_ptr<const ModuleResourceData>> modules;
    // Handles of in-memory resource modules: odd values, never an address of a loaded module.
    std::uintptr_t next = 0x7E500001;
};

ResourceModules& Modules() {
    static ResourceModules* m = new ResourceModules;
    return *m;
}

// The parsed resources of a module: an in-memory resource module, or a loaded plug-in whose
// file is read the first time anyone asks.
std::shared_ptr<const ModuleResourceData> DataOf(HINSTANCE module, std::string* error) {
    {
        auto& m = Modules();
        std::lock_guard lock(m.mutex);
        auto it = m.modules.find(reinterpret_cast<std::uintptr_t>(module));
        if (it != m.modules.end()) return it->second;
    }
    std::string path;
    std::shared_ptr<ModuleResourceSlot> slot = ModuleResourceSlotOf(module, &path);
    if (slot == nullptr) {
        if (error) *error = "no module is loaded with that handle";
        return nullptr;
    }
    std::call_once(slot->once, [&] {
        try {
            auto bytes = ReadModuleResourceSection(path, &slot->error);
            if (!bytes) return;
            std::string parseError;
            slot->data = Parse(*bytes, path, &parseError);
            if (slot->data == nullptr) slot->error = path + ": " + parseError;
        } catch (const std::exception& e) {
            slot->data = nullptr;
            slot->error = path + ": cannot read the module's resources: " + e.what();
        }
    });
    if (slot->data == nullptr && error) *error = slot->error;
    return slot->data;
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
    const ElfHeader elf = ReadElfHeader(header);
    if (elf.shoff == 0 || elf.shnum == 0) return fail("the module has no section table");
    if (elf.shentsize < 64 || elf.shstrndx >= elf.shnum) return fail("damaged section table");
    std::vector<std::uint8_t> table;
    if (!ReadAt(file, fileSize, elf.shoff, std::uint64_t{elf.shentsize} * elf.shnum, table))
        return fail("section table runs past the end of the file");
    auto section = [&](std::size_t i) {
        return ReadSectionHeader(std::span<const std::uint8_t>(table).subspan(i * elf.shentsize, elf.shentsize));
    };
    const SectionHeader strings = section(elf.shstrndx);
    if (strings.size > kMaxSectionBytes) return fail("damaged section name table");
    std::vector<std::uint8_t> names;
    if (!ReadAt(file, fileSize, strings.offset, strings.size, names))
        return fail("section name table runs past the end of the file");
    const std::size_t wanted = std::strlen(kSectionName);
    for (std::size_t i = 0; i < elf.shnum; ++i) {
        const SectionHeader s = section(i);
        if (s.name >= names.size() || names.size() - s.name < wanted + 1) continue;
        if (std::memcmp(names.data() + s.name, kSectionName, wanted + 1) != 0) continue;
        if (s.type == 8 /* SHT_NOBITS */) return fail("the resource section holds no bytes");
        if (s.size > kMaxSectionBytes) return fail("the resource section is implausibly large");
        std::vector<std::uint8_t> bytes;
        if (!ReadAt(file, fileSize, s.offset, s.size, bytes))
            return fail("the resource section runs past the end of the file");
        return bytes;
    }
    return fail("the module carries no resources (no " + std::string(kSectionName) + " section)");
}

std::shared_ptr<const std::vector<ResourceEntry>> ModuleResources(HINSTANCE module, std::string* error) {
    std::shared_ptr<const ModuleResourceData> data = DataOf(module, error);
    if (data == nullptr) return nullptr;
    return std::shared_ptr<const std::vector<ResourceEntry>>(data, &data->entries);
}

std::shared_ptr<const DialogTemplate> LoadDialogTemplate(HINSTANCE module, LPCSTR name, std::string* error) {
    std::shared_ptr<const ModuleResourceData> data = DataOf(module, error);
    if (data == nullptr) return nullptr;
    const ResourceName wanted = ResourceName::From(name);
    for (const ModuleResourceData::Dialog& d : data->dialogs) {
        if (!d.name.Matches(wanted)) continue;
        if (d.parsed == nullptr && error) *error = d.error;
        return d.parsed;
    }
    if (error) *error = "no dialog template " + TemplateName(wanted) + " in the module";
    return nullptr;
}

HINSTANCE AddResourceModule(std::vector<std::uint8_t> resBytes, std::string* error) {
    auto& m = Modules();
    std::uintptr_t handle;
    {
        std::lock_guard lock(m.mutex);
        handle = m.next;
        m.next += 2;
    }
    char origin[48];
    std::snprintf(origin, sizeof origin, "resource module %#jx", static_cast<std::uintmax_t>(handle));
    auto data = Parse(resBytes, origin, error);
    if (data == nullptr) return nullptr;
    std::lock_guard lock(m.mutex);
    m.modules.emplace(handle, std::move(data));
    return reinterpret_cast<HINSTANCE>(handle);
}

bool RemoveResourceModule(HINSTANCE module) {
    auto& m = Modules();
    std::lock_guard lock(m.mutex);
    return m.modules.erase(reinterpret_cast<std::uintptr_t>(module)) > 0;
}

}  // namespace tarnhost
