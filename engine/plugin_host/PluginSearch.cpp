#include "plugin_host/PluginSearch.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef TARNWICK_INSTALLED_PLUGIN_DIR
#define TARNWICK_INSTALLED_PLUGIN_DIR "/usr/local/lib/tarnwick"
#endif
#ifndef TARNWICK_PLUGIN_DIR_FROM_BIN
#define TARNWICK_PLUGIN_DIR_FROM_BIN "../lib/tarnwick"
#endif

namespace tarnwick_engine {
namespace fs = std::filesystem;

namespace {

std::string ExecutableFolder() {
    std::error_code ec;
    const auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).lexically_normal().string();
}

}  // namespace

std::vector<std::string> InstalledPluginFolders(const std::string& toolFolder) {
    std::vector<std::string> folders{(fs::path(toolFolder) / TARNWICK_PLUGIN_DIR_FROM_BIN).lexically_normal().string()};
    const std::string configured = fs::path(TARNWICK_INSTALLED_PLUGIN_DIR).lexically_normal().string();
    if (configured != folders.front()) folders.push_back(configured);
    return folders;
}

std::vector<PluginPlace> PluginPlaces(const std::string& toolFolder, const std::vector<std::string>& installFolders,
                                      const std::optional<std::string>& variable) {
    std::vector<PluginPlace> places{{InFolder(toolFolder, kPluginFileName), "beside tarnwick"}};
    for (auto& p : InstalledAndVariablePlaces(installFolders, variable)) places.push_back(std::move(p));
    return places;
}

std::optional<std::string> PluginPathVariable() {
    const char* variable = std::getenv(kPluginPathVariable);
    return variable != nullptr ? std::optional<std::string>(variable) : std::nullopt;
}

std::vector<PluginPlace> InstalledAndVariablePlaces(const std::vector<std::string>& installFolders,
                                                    const std::optional<std::string>& variable) {
    std::vector<PluginPlace> places;
    for (const auto& folder : installFolders) places.push_back({InFolder(folder, kPluginFileName), "installed"});
    if (variable) {
        std::size_t from = 0;
        while (from <= variable->size()) {
            std::size_t to = variable->find(':', from);
            if (to == std::string::npos) to = variable->size();
            const std::string entry = variable->substr(from, to - from);
            // An empty entry is no place at all (not the current folder, as in PATH): a stray ':'
            // must not make tarnwick load a module from wherever it happens to be run.
            if (!entry.empty()) {
                const std::string path = IsFolder(entry) ? InFolder(entry, kPluginFileName) : entry;
                places.push_back({path, kPluginPathVariable});
            }
            from = to + 1;
        }
    }
    return places;
}

std::vector<PluginPlace> PluginPlaces() {
    const std::string tool = ExecutableFolder();
    return PluginPlaces(tool, InstalledPluginFolders(tool), PluginPathVariable());
}

std::optional<std::string> FindPlugin(const std::vector<PluginPlace>& places, std::string* searched) {
    std::string tried;
    bool variableSeen = false;
    for (const auto& place : places) {
        if (IsRegularFile(place.path)) return place.path;
        variableSeen = variableSeen || place.why == kPluginPathVariable;
        if (!tried.empty()) tried += ", ";
        tried += place.why + " (" + place.path + ")";
    }
    if (!variableSeen) tried += std::string(", ") + kPluginPathVariable + " (not set)";
    if (searched != nullptr) *searched = tried;
    return std::nullopt;
}

std::string PluginSearchHelp() {
    return std::string("Without --plugin, tarnwick loads the first ") + kPluginFileName +
           " found:\nbeside the tarnwick executable, in " + TARNWICK_INSTALLED_PLUGIN_DIR +
           " (where it is installed), then in the folders listed in " + kPluginPathVariable +
           " (separated by ':').";
}

}  // namespace tarnwick_engine
