#include "tarnhost/Loader.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "ModuleRecord.h"

namespace tarnhost {
namespace {

// Serialises loads and unloads, as a system loader does, so that module entries never overlap.
std::mutex& LoaderMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// The records of modules currently loaded, for handle look-ups.
struct Registry {
    std::mutex mutex;
    std::set<HINSTANCE> modules;
};

Registry& Modules() {
    static Registry* registry = new Registry;
    return *registry;
}

void Register(HINSTANCE module) {
    std::lock_guard lock(Modules().mutex);
    Modules().modules.insert(module);
}

void Unregister(HINSTANCE module) {
    std::lock_guard lock(Modules().mutex);
    Modules().modules.erase(module);
}

std::string DlError() {
    const char* e = dlerror();
    return e != nullptr ? e : "unknown error";
}

// The file dlopen actually opened (it may have searched for a bare name).
std::string OpenedPath(void* library, const std::string& requested) {
    link_map* map = nullptr;
    std::string path = requested;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0') {
        path = map->l_name;
    }
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

template <class Proc>
Proc Lookup(void* library, const char* name) {
    return reinterpret_cast<Proc>(dlsym(library, name));
}

void Fail(std::string* error, const std::string& message) noexcept {
    if (error == nullptr) return;
    try {
        *error = message;
    } catch (...) {
        error->clear();  // no room for the message; the null answer still says it failed
    }
}

// Closes a module that never got to (or no longer has) an attached entry.
void Close(HINSTANCE module) {
    Unregister(module);
    dlclose(module->library);
    delete module;
}

void Detach(HINSTANCE module) {
    module->exports.entry(module, DLL_PROCESS_DETACH, nullptr);
    Close(module);
}

// Owns a module while Load works on it: whatever way Load leaves before handing it to a
// Plugin, the module is detached (if its entry attached) and closed. Runs under the loader
// lock Load already holds.
class OpenModule {
public:
    explicit OpenModule(void* library) : library_(library) {}
    ~OpenModule() {
        if (module_ != nullptr) attached_ ? Detach(module_) : Close(module_);
        else if (library_ != nullptr) dlclose(library_);
    }
    OpenModule(const OpenModule&) = delete;
    OpenModule& operator=(const OpenModule&) = delete;

    HINSTANCE Make() {
        module_ = new HINSTANCE__;
        module_->library = std::exchange(library_, nullptr);
        return module_;
    }
    void Attached() { attached_ = true; }
    HINSTANCE Release() { return std::exchange(module_, nullptr); }

private:
    void* library_;
    HINSTANCE module_ = nullptr;
    bool attached_ = false;
};

}  // namespace

std::unique_ptr<Plugin> Plugin::Load(const std::string& path, std::string* error) {
    std::lock_guard loaderLock(LoaderMutex());
    try {
        return LoadLocked(path, error);
    } catch (const std::exception& e) {
        try {
            Fail(error, "cannot load plug-in " + path + ": " + e.what());
        } catch (...) {
            Fail(error, "");
        }
    } catch (...) {
        try {
            Fail(error, "cannot load plug-in " + path + ": it failed with an unknown exception");
        } catch (...) {
            Fail(error, "");
        }
    }
    return nullptr;
}

// Everything here may throw (memory, or a module's export that throws): the OpenModule guard
// and the Plugin made only at the end leave nothing loaded and never take the loader lock again.
std::unique_ptr<Plugin> Plugin::LoadLocked(const std::string& path, std::string* error) {
    const std::string what = "plug-in " + path;

    dlerror();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        Fail(error, "cannot load " + what + ": " + DlError());
        return nullptr;
    }
    OpenModule open(library);
    HINSTANCE module = open.Make();
    module->path = OpenedPath(library, path);

    PluginExports& x = module->exports;
    x.entry = Lookup<DllMainProc>(library, "DllMain");
    x.description = Lookup<LibDescriptionProc>(library, "LibDescription");
    x.numberClasses = Lookup<LibNumberClassesProc>(library, "LibNumberClasses");
    x.classDesc = Lookup<LibClassDescProc>(library, "LibClassDesc");
    x.version = Lookup<LibVersionProc>(library, "LibVersion");
    const char* missing = !x.entry           ? "DllMain"
                          : !x.description   ? "LibDescription"
                          : !x.numberClasses ? "LibNumberClasses"
                          : !x.classDesc     ? "LibClassDesc"
                          : !x.version       ? "LibVersion"
                                             : nullptr;
    if (missing != nullptr) {
        Fail(error, "cannot load " + what + ": it does not export " + missing +
                        ", so it is not a host plug-in module");
        return nullptr;
    }

    // Registered before the entry runs: the entry may already look its own handle up.
    Register(module);
    if (x.entry(module, DLL_PROCESS_ATTACH, nullptr) == FALSE) {
        Fail(error, "cannot load " + what +
                        ": its module entry refused to attach (is the module already loaded?)");
        return nullptr;
    }
    open.Attached();

    const char* description = x.description();
    std::string descriptionText = description != nullptr ? description : "";
    const DWORD version = x.version();
    const int count = x.numberClasses();
    std::vector<ClassDesc*> classes;
    std::string problem;
    if (count < 0) problem = "it reports " + std::to_string(count) + " classes";
    for (int i = 0; i < count && problem.empty(); ++i) {
        ClassDesc* desc = x.classDesc(i);
        if (desc == nullptr)
            problem = "it answers no class descriptor for class " + std::to_string(i) + " of " +
                      std::to_string(count);
        else
            classes.push_back(desc);
    }
    if (!problem.empty()) {
        Fail(error, "cannot load " + what + ": " + problem);
        return nullptr;
    }
    std::unique_ptr<Plugin> plugin(new Plugin(module));
    open.Release();
    plugin->description_ = std::move(descriptionText);
    plugin->version_ = version;
    plugin->classes_ = std::move(classes);
    return plugin;
}

Plugin::~Plugin() {
    if (module_ == nullptr) return;
    std::lock_guard lock(LoaderMutex());
    Detach(module_);
}

std::string Plugin::Path() const { return module_->path; }

const PluginExports& Plugin::Exports() const { return module_->exports; }

ClassDesc* Plugin::FindClass(SClass_ID superClass, Class_ID id) const {
    auto it = std::find_if(classes_.begin(), classes_.end(), [&](ClassDesc* d) {
        return d->SuperClassID() == superClass && d->ClassID() == id;
    });
    return it != classes_.end() ? *it : nullptr;
}

std::string ModuleFilePath(HINSTANCE module) {
    std::lock_guard lock(Modules().mutex);
    return Modules().modules.count(module) != 0 ? module->path : std::string();
}

std::shared_ptr<ModuleResourceSlot> ModuleResourceSlotOf(HINSTANCE module, std::string* path) {
    std::lock_guard lock(Modules().mutex);
    if (Modules().modules.count(module) == 0) return nullptr;
    if (path != nullptr) *path = module->path;
    return module->resources;
}

}  // namespace tarnhost
