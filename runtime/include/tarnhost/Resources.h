// Resources of modules: the binary resource file form (.res) a resource compiler writes, the
// dialog templates inside it, and finding a module's resources by its handle.
//
// A plug-in module built for this runtime carries its compiled .res bytes in the ELF section
// ".rsrc" of its file; the runtime finds that file from the module handle and reads the section
// from it. Host applications can add resource modules of their own from bytes in memory. On
// Windows a module's resources are the system's: only the parsers and LoadDialogTemplate are
// offered there.
//
// Every parser here takes untrusted bytes: it checks every length and offset, never reads past
// its input and answers a failure (with a message saying what is wrong and where) instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win32.h"

namespace tarnhost {

// A resource type or name: a 16-bit ordinal, or a text (compared without regard to case).
struct ResourceName {
    bool isOrdinal = true;
    WORD ordinal = 0;
    std::string text;
    // From the platform's LPCSTR convention: MAKEINTRESOURCEA(id) or a text (null: ordinal 0).
    static ResourceName From(LPCSTR name);
    bool Matches(const ResourceName& other) const;
};

inline constexpr WORD RT_DIALOG_TYPE = 5;

struct ResourceEntry {
    ResourceName type;
    ResourceName name;
    WORD language = 0;
    std::vector<std::uint8_t> data;
};

// Parses the whole of a .res file. nullopt (and *error) if any entry is malformed.
std::optional<std::vector<ResourceEntry>> ParseResourceFile(std::span<const std::uint8_t> bytes,
                                                            std::string* error = nullptr);

struct DialogItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    DWORD helpId = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    int id = 0;                          // -1 for static texts and group boxes
    std::string className;               // predefined classes by name ("Button", "Static", ...)
    std::string text;
    bool textIsOrdinal = false;  // text names a resource (for example an icon) by ordinal
    WORD textOrdinal = 0;
    std::vector<std::uint8_t> creationData;
};

struct DialogTemplate {
    bool extended = false;  // the DIALOGEX form
    DWORD style = 0;
    DWORD exStyle = 0;
    DWORD helpId = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::string menu;
    std::string className;  // empty: the standard dialog class
    std::string caption;
    bool hasFont = false;
    WORD pointSize = 0;
    WORD weight = 0;
    bool italic = false;
    BYTE charset = 0;
    std::string fontName;
    std::vector<DialogItemTemplate> items;
};

// Parses one dialog template (DLGTEMPLATE or DLGTEMPLATEEX). nullopt (and *error) if malformed.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const std::uint8_t> bytes,
                                                  std::string* error = nullptr);

#if !defined(_WIN32)
// Reads the .res bytes a plug-in module carries in its file's ".rsrc" section.
std::optional<std::vector<std::uint8_t>> ReadModuleResourceSection(const std::string& path,
                                                                   std::string* error = nullptr);

// The resources of a module: a loaded plug-in (by its handle) or a resource module added below.
// A module's file is read and parsed once, on first use; every caller then shares the same
// immutable data. Null (and *error, naming the module's file) when they cannot be had.
std::shared_ptr<const std::vector<ResourceEntry>> ModuleResources(HINSTANCE module,
                                                                  std::string* error = nullptr);
#endif

// A module's dialog template, parsed; null (and *error) when it is missing or malformed. A
// malformed template's error names the module's file and the template. On Windows the system
// finds it in the module (FindResource); on Linux it comes from ModuleResources.
std::shared_ptr<const DialogTemplate> LoadDialogTemplate(HINSTANCE module, LPCSTR name,
                                                         std::string* error = nullptr);

#if !defined(_WIN32)
// A module handle for resources held in memory (a host application's own dialogs). Null, with
// *error, when the bytes are not a valid .res file.
HINSTANCE AddResourceModule(std::vector<std::uint8_t> resBytes, std::string* error = nullptr);
bool RemoveResourceModule(HINSTANCE module);
#endif

}  // namespace tarnhost
