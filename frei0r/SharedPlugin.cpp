#include "SharedPlugin.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

#include "plugin_host/PluginHost.h"
#include "plugin_host/PluginSearch.h"

#ifndef TARNWICK_PLUGIN_DIR_FROM_FREI0R
#define TARNWICK_PLUGIN_DIR_FROM_FREI0R "../tarnwick-1"
#endif
#ifndef TARNWICK_INSTALLED_PLUGIN_DIR
#define TARNWICK_INSTALLED_PLUGIN_DIR "/usr/local/lib/tarnwick-1"
#endif

namespace tarnwick_frei0r {
namespace fs = std::filesystem;

namespace {

std::mutex g_lock;
int g_users = 0;
std::shared_ptr<const tarnhost::Plugin> g_plugin;
std::set<std::string> g_said;

std::vector<std::string> InstalledFolders(const std::string& moduleFolder) {
    std::vector<std::string> folders{(fs::path(moduleFolder) / TARNWICK_PLUGIN_DIR_FROM_FREI0R).lexically_normal().string()};
    const std::string configured = fs::path(TARNWICK_INSTALLED_PLUGIN_DIR).lexically_normal().string();
    if (configured != folders.front()) folders.push_back(configured);
    return folders;
}

// Each failure once: hosts may try again for every frame.
void SayOnce(const std::string& moduleFolder, const std::string& message) {
    if (!g_said.insert(message).second) return;
    std::fprintf(stderr, "Tarnwick frei0r module (%s): %s\n", moduleFolder.c_str(), message.c_str());
}

}  // namespace

std::string FolderOf(const void* symbol) {
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return ".";
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(info.dli_fname, ec);
    return (ec ? fs::path(info.dli_fname) : file).parent_path().string();
}

std::string FindTarnwick(const std::string& moduleFolder, std::string* searched) {
    std::vector<tarnwick_engine::PluginPlace> places;
#if defined(TARNWICK_FREI0R_BUILD_DIR) && defined(TARNWICK_BUILD_PLUGIN_DIR)
    // A module still in the build tree runs the plug-in built with it, so FREI0R_PATH alone
    // makes a build's effects work; a copy or an install never looks there.
    std::error_code ec;
    if (fs::equivalent(moduleFolder, TARNWICK_FREI0R_BUILD_DIR, ec))
        places.push_back({(fs::path(TARNWICK_BUILD_PLUGIN_DIR) / tarnwick_engine::kPluginFileName).string(),
                          "built beside the module"});
#endif
    const auto folders = InstalledFolders(moduleFolder);
    for (auto& place : tarnwick_engine::InstalledAndVariablePlaces(folders, tarnwick_engine::PluginPathVariable())) {
        if (place.path == (fs::path(folders.front()) / tarnwick_engine::kPluginFileName).lexically_normal().string())
            place.why = "relative to the module";
        places.push_back(std::move(place));
    }
    return tarnwick_engine::FindPlugin(places, searched).value_or("");
}

std::shared_ptr<const tarnhost::Plugin> AcquirePlugin(const std::string& moduleFolder) {
    std::lock_guard lock(g_lock);
    // A user is counted only once it holds the plug-in, so a failed or throwing search leaves
    // the count as it was and the plug-in can still be unloaded by the others.
    if (g_plugin) {
        ++g_users;
        return g_plugin;
    }
    std::string searched;
    const std::string path = FindTarnwick(moduleFolder, &searched);
    if (path.empty()) {
        SayOnce(moduleFolder, std::string(tarnwick_engine::kPluginFileName) + " not found; looked " + searched +
                ". Install the tarnwick package, or give " + std::string(tarnwick_engine::kPluginFileName) + "'s folder in " + tarnwick_engine::kPluginPathVariable);
        return nullptr;
    }
    std::string error;
    std::unique_ptr<tarnhost::Plugin> plugin = tarnwick_engine::LoadTarnwick(path, &error);
    if (!plugin) {
        for (std::size_t at; (at = error.find("with --plugin")) != std::string::npos;)
            error.replace(at, 13, "in " + std::string(tarnwick_engine::kPluginPathVariable));
        SayOnce(moduleFolder, error);
        return nullptr;
    }
    if (tarnwick_engine::FilterClass(*plugin) == nullptr) {
        SayOnce(moduleFolder, tarnwick_engine::ModuleProblem(*plugin, "it has no Tarnwick filter class"));
        return nullptr;
    }
    g_plugin = std::move(plugin);
    ++g_users;
    return g_plugin;
}

void ReleasePlugin() {
    std::lock_guard lock(g_lock);
    if (g_users > 0 && --g_users == 0) g_plugin.reset();
}

}  // namespace tarnwick_frei0r
