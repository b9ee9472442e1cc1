// Window classes, the table of live windows, creation, destruction and observers.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <unordered_map>

#include "window/WindowModel.h"

namespace tarnhost {

// Keeps the window classes and live windows in one shared registry and drives each window from
// creation to removal. CreateWindowFrom resolves a procedure, enters the record in the table,
// links it to its parent, tells the observers and then sends WM_CREATE. DestroyWindow sends
// WM_DESTROY, takes the children down, tells the observers and only then drops the record. Where
// both locks are needed, the registry mutex is taken before a record's mutex. Window procedures
// and observers are called with neither held, so they may call back into these functions.
WindowData::~WindowData() = default;
WindowObserver::~WindowObserver() = default;

namespace detail {
namespace {

std::string ClassKey(std::string_view name) {
    std::string key(name);
    // The cast to unsigned char matters: tolower has undefined behaviour for a negative char other
    // than EOF.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

struct Registry {
    std::mutex mutex;  // guards classes, windows and every record's parent/children links
    std::map<std::string, std::pair<std::string, WNDPROC>> classes;  // key: lower case
    std::unordered_map<std::uintptr_t, std::shared_ptr<WindowRecord>> windows;
    // Handles count up and are never handed out twice. They start well above the null page
    // and move in steps of 16 so that they look like, but are not, addresses.
    std::atomic<std::uintptr_t> nextHandle{0x10000};

    std::mutex observerMutex;
    std::vector<WindowObserver*> observers;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives every static that might use windows
    return *registry;
}

// Returns a copy, so callbacks run without observerMutex and may add or remove observers; such a
// change takes effect from the next notification.
std::vector<WindowObserver*> Observers() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.observerMutex);
    return r.observers;
}

}  // namespace

// The returned pointer shares ownership, so a caller can go on using the record after the window
// has left the table.
std::shared_ptr<WindowRecord> FindWindow(HWND window) {
    if (!window) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(reinterpret_cast<std::uintptr_t>(window));
    return it == r.windows.end() ? nullptr : it->second;
}

}  // namespace detail

using detail::FindWindow;
using detail::TheRegistry;

bool RegisterWindowClass(std::string_view name, WNDPROC proc) {
    if (name.empty() || !proc) return false;
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // emplace never overwrites: a second registration of "Edit" as "EDIT" returns false and leaves
    // the first procedure and spelling in place.
    return r.classes.emplace(detail::ClassKey(name), std::pair{std::string(name), proc}).second;
}

// Existing windows are unaffected, because each record holds its own copy of the procedure
// pointer.
bool UnregisterWindowClass(std::string_view name) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.classes.erase(detail::ClassKey(name)) > 0;
}

WNDPROC FindWindowClass(std::string_view name) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(detail::ClassKey(name));
    return it == r.classes.end() ? nullptr : it->second.second;
}

namespace {

// The registered spelling of a class name, or the name as given.
std::string RegisteredSpelling(std::string_view name) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(detail::ClassKey(name));
    return it == r.classes.end() ? std::string(name) : it->second.first;
}

}  // namespace

bool IsWindowClassRegistered(std::string_view name) { return FindWindowClass(name) != nullptr; }

HWND CreateWindowFrom(const WindowSpec& spec) {
    auto& r = TheRegistry();
    auto record = std::make_shared<detail::WindowRecord>();
    // A procedure in the spec wins over the registered one, so the class name need not be
    // registered in that case.
    record->proc = spec.proc ? spec.proc : FindWindowClass(spec.className);
    if (!record->proc) return nullptr;
    record->className = RegisteredSpelling(spec.className);
    record->module = spec.module;
    record->text = spec.text;
    record->id = spec.id;
    record->style = spec.style;
    record->rect = spec.rect;
    record->enabled = (spec.style & ws::Disabled) == 0;
    record->visible = (spec.style & ws::Visible) != 0;
    {
        // Held from the parent check through the link, so the parent cannot leave the table in
        // between. If its destruction starts after the check, DestroyWindow still finds the new
        // child, since it copies the child list under this same mutex.
        std::lock_guard lock(r.mutex);
        std::shared_ptr<detail::WindowRecord> parent;
        if (spec.parent) {
            auto it = r.windows.find(reinterpret_cast<std::uintptr_t>(spec.parent));
            if (it == r.windows.end()) return nullptr;
            parent = it->second;
            std::lock_guard parentLock(parent->mutex);
            if (parent->destroying) return nullptr;
        }
        // fetch_add returns the value before the addition, so the first window gets 0x10000 and
        // the second 0x10010.
        record->handle = reinterpret_cast<HWND>(r.nextHandle.fetch_add(16));
        record->parent = spec.parent;
        r.windows.emplace(reinterpret_cast<std::uintptr_t>(record->handle), record);
        if (parent) {
            std::lock_guard parentLock(parent->mutex);
            parent->children.push_back(record->handle);
        }
    }
    HWND hwnd = record->handle;
    for (WindowObserver* o : detail::Observers()) o->WindowCreated(hwnd);
    // The procedure receives the address of the caller's spec, which is good only for this call.
    // Returning -1 vetoes the window; since observers already know of it, it goes through the full
    // DestroyWindow, including WM_DESTROY.
    if (record->proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&spec)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return hwnd;
}

namespace {

constexpr const char* kHostWindowClassName = "TarnhostWindow";

}  // namespace

HWND CreateHostWindow(WNDPROC proc, std::string_view title) {
    WindowSpec spec;
    spec.className = kHostWindowClassName;
    spec.text = std::string(title);
    spec.style = ws::Overlapped | ws::Caption | ws::SysMenu;
    spec.rect = {0, 0, 640, 480};
    // With a procedure always set, creation never depends on the class being registered.
    spec.proc = proc ? proc : DefWindowProc;
    return CreateWindowFrom(spec);
}

BOOL DestroyWindow(HWND window) {
    auto record = FindWindow(window);
    if (!record) return FALSE;
    {
        std::lock_guard lock(record->mutex);
        // A repeated call, for instance from the window's own WM_DESTROY handler, succeeds without
        // sending the message twice.
        if (record->destroying) return TRUE;
        record->destroying = true;
    }
    record->proc(window, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        auto& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        std::lock_guard recordLock(record->mutex);
        // Copied after WM_DESTROY, so children the handler has already destroyed are gone from it.
        // The copy is needed because each child's destruction erases its handle from the parent's
        // list.
        children = record->children;
    }
    for (HWND child : children) DestroyWindow(child);
    // Children have been reported by now, and this window can still be found, so an observer may
    // query it.
    for (WindowObserver* o : detail::Observers()) o->WindowDestroyed(window);
    auto& r = TheRegistry();
    std::shared_ptr<WindowData> data;
    {
        std::lock_guard lock(r.mutex);
        if (record->parent) {
            auto it = r.windows.find(reinterpret_cast<std::uintptr_t>(record->parent));
            if (it != r.windows.end()) {
                std::lock_guard parentLock(it->second->mutex);
                auto& siblings = it->second->children;
                siblings.erase(std::remove(siblings.begin(), siblings.end(), window),
                               siblings.end());
            }
        }
        r.windows.erase(reinterpret_cast<std::uintptr_t>(window));
        std::lock_guard recordLock(record->mutex);
        data = std::move(record->data);
        record->children.clear();
    }
    // `data` is released here, outside every lock: its destructor may call into the model.
    return TRUE;
}

bool IsWindow(HWND window) { return FindWindow(window) != nullptr; }

// Counts windows that are being destroyed too, until DestroyWindow erases them.
std::size_t LiveWindowCount() {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.windows.size();
}

// Null and duplicate pointers are ignored, so one observer hears each event once. The registry
// never deletes observers.
void AddWindowObserver(WindowObserver* observer) {
    if (!observer) return;
    auto& r = TheRegistry();
    std::lock_guard lock(r.observerMutex);
    if (std::find(r.observers.begin(), r.observers.end(), observer) == r.observers.end())
        r.observers.push_back(observer);
}

void RemoveWindowObserver(WindowObserver* observer) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.observerMutex);
    r.observers.erase(std::remove(r.observers.begin(), r.observers.end(), observer),
                      r.observers.end());
}

void NotifyWindowChanged(HWND window, WindowChange what) {
    if (!IsWindow(window)) return;
    for (WindowObserver* o : detail::Observers()) o->WindowChanged(window, what);
}

}  // namespace tarnhost
