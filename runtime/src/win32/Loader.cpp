// Loading plug-in modules with the system's loader. LoadLibrary builds the module's static
// objects and runs its DllMain (the C runtime's start-up calls it), so the runtime never calls
// the entry itself; FreeLibrary runs it with process detach. The four exports are taken by
// their ordinals 1 to 4, and each must also be the export of its name: a module whose table
// says otherwise is not the module the host was built for.
#include "tarnhost/Loader.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "win32/SystemText.h"

namespace tarnhost {
namespace {

std::mutex& LoaderMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

struct Record {
    std::string path;
    PluginExports exports;
};

// The modules currently loaded through Plugin::Load, for handle look-ups.
struct Registry {
    std::mutex mutex;
    std::map<HINSTANCE, Record> modules;
};

Registry& Modules() {
    static Registry* registry = new Registry;
    return *registry;
}

void Fail(std::string* error, const std::string& message) noexcept {
    if (error == nullptr) return;
    try {
        *error = message;
    } catch (...) {
        error->clear();
    }
}

std::string FileOf(HMODULE module, const std::string& fallback) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return fallback;
        if (n < buffer.size()) return win32::Narrow(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

template <class Proc>
Proc AsProc(FARPROC p) {
    // Through the generic function type, which any function pointer converts to and from.
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(p));
}

// Frees a library that Load has not handed to a Plugin.
class OpenLibrary {
public:
    explicit OpenLibrary(HMODULE library) : library_(library) {}
    ~OpenLibrary() {
        if (library_ != nullptr) FreeLibrary(library_);
    }
    OpenLibrary(const OpenLibrary&) = delete;
    OpenLibrary& operator=(const OpenLibrary&) = delete;
    HMODULE Release() { return std::exchange(library_, nullptr); }

private:
    HMODULE library_;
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
        Fail(error, "cannot load plug-in " + path + ": it failed with an unknown exception");
    }
    return nullptr;
}

std::unique_ptr<Plugin> Plugin::LoadLocked(const std::string& path, std::string* error) {
    const std::string what = "plug-in " + path;
    // No message box for a module that cannot be found or loaded: the error is the answer.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryW(win32::Widen(path).c_str());
    const DWORD loadError = GetLastError();
    SetErrorMode(oldMode);
    if (library == nullptr) {
        if (loadError == ERROR_DLL_INIT_FAILED)
            Fail(error, "cannot load " + what +
                            ": its module entry refused to attach (is the module already loaded?)");
        else
            Fail(error, "cannot load " + what + ": " + win32::SystemMessage(loadError));
        return nullptr;
    }
    OpenLibrary open(library);

    static constexpr const char* kNames[4] = {"LibDescription", "LibNumberClasses", "LibClassDesc",
                                              "LibVersion"};
    FARPROC found[4] = {};
    for (int i = 0; i < 4; ++i) {
        const FARPROC byName = GetProcAddress(library, kNames[i]);
        if (byName == nullptr) {
            Fail(error, "cannot load " + what + ": it does not export " + kNames[i] +
                            ", so it is not a host plug-in module");
            return nullptr;
        }
        const FARPROC byOrdinal = GetProcAddress(library, MAKEINTRESOURCEA(i + 1));
        if (byOrdinal != byName) {
            Fail(error, "cannot load " + what + ": its export table does not hold " + kNames[i] +
                            " at ordinal " + std::to_string(i + 1) +
                            ", so it is not a module built for this host");
            return nullptr;
        }
        found[i] = byName;
    }
    Record record;
    record.path = FileOf(library, path);
    record.exports.description = AsProc<LibDescriptionProc>(found[0]);
    record.exports.numberClasses = AsProc<LibNumberClassesProc>(found[1]);
    record.exports.classDesc = AsProc<LibClassDescProc>(found[2]);
    record.exports.version = AsProc<LibVersionProc>(found[3]);
    // The entry ran inside LoadLibrary; it is not the host's to call.
    record.exports.entry = nullptr;

    const PluginExports& x = record.exports;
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
    {
        std::lock_guard lock(Modules().mutex);
        Modules().modules[library] = std::move(record);
    }
    std::unique_ptr<Plugin> plugin(new Plugin(open.Release()));
    plugin->description_ = std::move(descriptionText);
    plugin->version_ = version;
    plugin->classes_ = std::move(classes);
    return plugin;
}

Plugin::~Plugin() {
    if (module_ == nullptr) return;
    std::lock_guard lock(LoaderMutex());
    {
        std::lock_guard registryLock(Modules().mutex);
        Modules().modules.erase(module_);
    }
    FreeLibrary(module_);
}

std::string Plugin::Path() const {
    std::lock_guard lock(Modules().mutex);
    auto it = Modules().modules.find(module_);
    return it != Modules().modules.end() ? it->second.path : std::string();
}

const PluginExports& Plugin::Exports() const {
    std::lock_guard lock(Modules().mutex);
    // The record stays put (map nodes do not move) until this plug-in is unloaded.
    return Modules().modules.at(module_).exports;
}

ClassDesc* Plugin::FindClass(SClass_ID superClass, Class_ID id) const {
    auto it = std::find_if(classes_.begin(), classes_.end(), [&](ClassDesc* d) {
        return d->SuperClassID() == superClass && d->ClassID() == id;
    });
    return it != classes_.end() ? *it : nullptr;
}

std::string ModuleFilePath(HINSTANCE module) {
    std::lock_guard lock(Modules().mutex);
    auto it = Modules().modules.find(module);
    return it != Modules().modules.end() ? it->second.path : std::string();
}

}  // namespace tarnhost
