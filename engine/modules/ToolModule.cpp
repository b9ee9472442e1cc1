#include "modules/ToolModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace tarnwick_engine {
namespace fs = std::filesystem;
namespace {

fs::path ExecutableFolder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return fs::path(buf).parent_path();
}

}  // namespace

OpenedModule OpenToolModule(const ToolModule& module, std::string* problem) {
    const fs::path here = ExecutableFolder();
    std::vector<fs::path> places{here / module.file};
#ifdef TARNWICK_MODULE_DIR_FROM_BIN
    places.push_back((here / TARNWICK_MODULE_DIR_FROM_BIN / module.file).lexically_normal());
#endif
#ifdef TARNWICK_INSTALLED_MODULE_DIR
    places.push_back(fs::path(TARNWICK_INSTALLED_MODULE_DIR) / module.file);
#endif
    std::string tried;
    for (const auto& p : places) {
        std::error_code ec;
        if (!fs::exists(p, ec)) {
            tried += (tried.empty() ? "" : ", ") + p.string();
            continue;
        }
        void* handle = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            *problem = p.string() + ": the " + module.what + " cannot be loaded (" + (why ? why : "unknown reason") +
                       "); " + module.needs;
            return {};
        }
        OpenedModule opened{dlsym(handle, module.entry), p.string()};
        if (!opened.entry) *problem = NotThisModule(module, opened.path);
        return opened;
    }
    *problem = std::string(module.missing) + ", " + module.file + ", which is not installed (looked for " + tried +
               "); " + module.install;
    return {};
}

std::string NotThisModule(const ToolModule& module, const std::string& path) {
    return path + ": is not the " + module.what + " " + module.whoBuilt + " was built with; reinstall tarnwick";
}

}  // namespace tarnwick_engine
