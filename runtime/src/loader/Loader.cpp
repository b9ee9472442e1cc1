// Loading plug-in modules, the same on every platform but for opening, finding exports and
// closing (loader/SystemModules.h): the module entry is run with process attach (by the system
// where its loader does that), the four exports are found and called, the class descriptors
// kept; unloading runs process detach before the module is closed.
#include "tarnhost/Loader.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "loader/ModuleRecord.h"

namespace tarnhost {
namespace {

// Serialises loads and unloads, as a system loader does, so that module entries never overlap.
std::mutex& LoaderMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// The records of modules currently loaded, for handle look-ups. Where handles are the system's,
// two loads of one file share one (the system counts them), so a handle may have several.
struct Registry {
    std::mutex mutex;
    std::multimap<HINSTANCE, ModuleRecord*> modules;
};

Registry& Modules() {
    static Registry* registry = new Registry;
    return *registry;
}

void Register(ModuleRecord* module) {
    std::lock_guard lock(Modules().mutex);
    Modules().modules.emplace(module->handle, module);
}

void Unregister(ModuleRecord* module) {
    std::lock_guard lock(Modules().mutex);
    auto [first, last] = Modules().modules.equal_range(module->handle);
    for (auto it = first; it != last; ++it) {
        if (it->second == module) {
            Modules().modules.erase(it);
            return;
        }
    }
}

// A record of a loaded module with this handle, or null. Under the registry's lock.
ModuleRecord* FindLocked(HINSTANCE module) {
    auto it = Modules().modules.find(module);
    return it != Modules().modules.end() ? it->second : nullptr;
}

void Fail(std::string* error, const std::string& message) noexcept {
    if (error == nullptr) return;
    try {
        *error = message;
    } catch (...) {
        error->clear();  // no room for the message; the null answer still says it failed
    }
}

// Closes a module whose entry never attached, or has been detached.
void Close(ModuleRecord* module) {
    Unregister(module);
    loader::CloseLibrary(module->library);
    delete module;
}

void Detach(ModuleRecord* module) {
    if (module->attached) module->exports.entry(module->handle, DLL_PROCESS_DETACH, nullptr);
    Close(module);
}

// Owns a module while Load works on it: whatever way Load leaves before handing it to a
// Plugin, the module is detached (if the runtime attached it) and closed. Runs under the
// loader lock Load already holds.
class OpenModule {
public:
    explicit OpenModule(loader::Library library) : library_(library) {}
    ~OpenModule() {
        if (module_ != nullptr) Detach(module_);
        else if (library_ != nullptr) loader::CloseLibrary(library_);
    }
    OpenModule(const OpenModule&) = delete;
    OpenModule& operator=(const OpenModule&) = delete;

    ModuleRecord* Make() {
        module_ = new ModuleRecord;
        module_->library = std::exchange(library_, nullptr);
        module_->handle = loader::ModuleHandle(module_->library, module_);
        return module_;
    }
    ModuleRecord* Release() { return std::exchange(module_, nullptr); }

private:
    loader::Library library_;
    ModuleRecord* module_ = nullptr;
};

// Finds the exports a plug-in module must have, by name and ordinal; the first one missing is
// the load's problem.
class ExportFinder {
public:
    explicit ExportFinder(loader::Library library) : library_(library) {}

    template <class Proc>
    Proc Find(const char* name, unsigned ordinal) {
        if (!problem_.empty()) return nullptr;
        loader::AnyProc proc = nullptr;
        switch (loader::FindExport(library_, name, ordinal, &proc)) {
        case loader::ExportLookup::Found:
            return reinterpret_cast<Proc>(proc);
        case loader::ExportLookup::Missing:
            problem_ = std::string("it does not export ") + name + ", so it is not a host plug-in module";
            break;
        case loader::ExportLookup::NotAtOrdinal:
            problem_ = std::string("its export table does not hold ") + name + " at ordinal " +
                       std::to_string(ordinal) + ", so it is not a module built for this host";
            break;
        }
        return nullptr;
    }
    const std::string& Problem() const { return problem_; }

private:
    loader::Library library_;
    std::string problem_;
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
    const char* const refused = ": its module entry refused to attach (is the module already loaded?)";

    loader::OpenedLibrary opened = loader::OpenLibrary(path);
    if (opened.library == nullptr) {
        Fail(error, "cannot load " + what + (opened.entryRefused ? refused : ": " + opened.why));
        return nullptr;
    }
    OpenModule open(opened.library);
    ModuleRecord* module = open.Make();
    module->path = loader::LibraryFile(module->library, path);

    PluginExports& x = module->exports;
    ExportFinder exports(module->library);
    // Where the system runs the entry, it is not the host's to call.
    if (!loader::SystemRunsModuleEntry()) x.entry = exports.Find<DllMainProc>("DllMain", 0);
    x.description = exports.Find<LibDescriptionProc>("LibDescription", 1);
    x.numberClasses = exports.Find<LibNumberClassesProc>("LibNumberClasses", 2);
    x.classDesc = exports.Find<LibClassDescProc>("LibClassDesc", 3);
    x.version = exports.Find<LibVersionProc>("LibVersion", 4);
    if (!exports.Problem().empty()) {
        Fail(error, "cannot load " + what + ": " + exports.Problem());
        return nullptr;
    }

    // Registered before the runtime runs the entry, which may already look its own handle up,
    // and before any export is called.
    Register(module);
    if (x.entry != nullptr) {
        if (x.entry(module->handle, DLL_PROCESS_ATTACH, nullptr) == FALSE) {
            Fail(error, "cannot load " + what + refused);
            return nullptr;
        }
        module->attached = true;
    }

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

Plugin::Plugin(ModuleRecord* record) : record_(record), module_(record->handle) {}

Plugin::~Plugin() {
    if (record_ == nullptr) return;
    std::lock_guard lock(LoaderMutex());
    Detach(record_);
}

std::string Plugin::Path() const { return record_->path; }

const PluginExports& Plugin::Exports() const { return record_->exports; }

ClassDesc* Plugin::FindClass(SClass_ID superClass, Class_ID id) const {
    auto it = std::find_if(classes_.begin(), classes_.end(), [&](ClassDesc* d) {
        return d->SuperClassID() == superClass && d->ClassID() == id;
    });
    return it != classes_.end() ? *it : nullptr;
}

std::string ModuleFilePath(HINSTANCE module) {
    std::lock_guard lock(Modules().mutex);
    const ModuleRecord* record = FindLocked(module);
    return record != nullptr ? record->path : std::string();
}

std::shared_ptr<ModuleResourceSlot> ModuleResourceSlotOf(HINSTANCE module, std::string* path) {
    std::lock_guard lock(Modules().mutex);
    const ModuleRecord* record = FindLocked(module);
    if (record == nullptr) return nullptr;
    if (path != nullptr) *path = record->path;
    return record->resources;
}

}  // namespace tarnhost
