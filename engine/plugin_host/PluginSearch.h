// Where tarnwick finds Tarnwick.dlv when --plugin does not name it: beside the tarnwick
// executable (a build tree, or a copy of the tool and module together), then in the folder the
// module is installed in, then in the folders of TARNWICK_PLUGIN_PATH, in that order. The first
// of these that holds the module is used.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick_engine {

inline constexpr const char* kPluginFileName = "Tarnwick.dlv";
inline constexpr const char* kPluginPathVariable = "TARNWICK_PLUGIN_PATH";

struct PluginPlace {
    std::string path;  // the module file that would be loaded from this place
    std::string why;   // "beside tarnwick", "installed", "TARNWICK_PLUGIN_PATH"
};

// The places searched, in order. `besideTool` and `installed` are the executable's folder and
// the install folder (empty: the running executable's own); `variable` is the value of
// TARNWICK_PLUGIN_PATH (folders separated by ':'; an entry may also name a module file).
std::vector<PluginPlace> PluginPlaces(const std::string& toolFolder, const std::vector<std::string>& installFolders,
                                      const std::optional<std::string>& variable);
std::vector<PluginPlace> PluginPlaces();
// The same without the tool's own folder, for other hosts (the Python module): the install
// folders given, then TARNWICK_PLUGIN_PATH.
std::vector<PluginPlace> InstalledAndVariablePlaces(const std::vector<std::string>& installFolders,
                                                    const std::optional<std::string>& variable);
std::optional<std::string> PluginPathVariable();

// The first place that holds a regular file, or empty with *searched listing every place tried
// ("beside tarnwick (/x/Tarnwick.dlv), installed (...), TARNWICK_PLUGIN_PATH (not set)").
std::optional<std::string> FindPlugin(const std::vector<PluginPlace>& places, std::string* searched);

// The folders the installed module is looked for in: the install folder relative to the
// executable (so an installed tree can be moved), then the configured absolute one.
std::vector<std::string> InstalledPluginFolders(const std::string& toolFolder);

// One sentence for --help: the search order with this build's install folder.
std::string PluginSearchHelp();

}  // namespace tarnwick_engine
