// Compiled without sanitizers (see CMakeLists.txt): calloc and free run before the sanitizer
// runtime is up, so nothing here may touch instrumented code, and state is kept in plain
// variables with atomic builtins rather than in library types.
#include "CallocFaults.h"

#include <dlfcn.h>

namespace {

}  // namespace

// The sanitizer runtime's own free, when it is there. Looking free up with dlsym would not do
// under the sanitizer: its start-up calls dlsym, which frees an earlier lookup's error text
// before anything could have been looked up.
extern "C" void __interceptor_free(void*) __attribute__((weak));

namespace {

using CallocFn = void* (*)(std::size_t, std::size_t);
using FreeFn = void (*)(void*);

CallocFn realCalloc = nullptr;
FreeFn realFree = nullptr;

template <class T>
T Load(const T& v) {
    return __atomic_load_n(&v, __ATOMIC_SEQ_CST);
}
template <class T>
void Store(T& v, T x) {
    __atomic_store_n(&v, x, __ATOMIC_SEQ_CST);
}

// dlsym may itself ask for zeroed memory before the real calloc is known; those few requests
// are served from here and never given back.
alignas(16) unsigned char bootstrap[4096];
std::size_t bootstrapUsed = 0;
thread_local bool resolving = false;

bool InBootstrap(const void* p) {
    auto* b = static_cast<const unsigned char*>(p);
    return b >= bootstrap && b < bootstrap + sizeof bootstrap;
}

void* BootstrapCalloc(std::size_t n, std::size_t size) {
    if (size != 0 && n > sizeof bootstrap / size) return nullptr;
    const std::size_t bytes = (n * size + 15) & ~std::size_t{15};
    const std::size_t at = __atomic_fetch_add(&bootstrapUsed, bytes, __ATOMIC_SEQ_CST);
    if (at + bytes > sizeof bootstrap) return nullptr;
    return bootstrap + at;  // static storage: already zero
}

void Resolve() {
    resolving = true;
    Store(realCalloc, reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc")));
    Store(realFree, reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free")));
    resolving = false;
}

// The watch: one at a time, from the thread under test.
constexpr int kMaxTracked = 256;
bool watching = false;
int calls = 0;
int failAt = -1;
bool failed = false;
void* tracked[kMaxTracked];
int trackedCount = 0;

void Track(void* p) {
    for (void*& slot : tracked) {
        void* expected = nullptr;
        if (__atomic_compare_exchange_n(&slot, &expected, p, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST)) {
            __atomic_fetch_add(&trackedCount, 1, __ATOMIC_SEQ_CST);
            return;
        }
    }
}

void Untrack(void* p) {
    if (Load(trackedCount) == 0) return;
    for (void*& slot : tracked) {
        void* expected = p;
        if (__atomic_compare_exchange_n(&slot, &expected, nullptr, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST)) {
            __atomic_fetch_sub(&trackedCount, 1, __ATOMIC_SEQ_CST);
            return;
        }
    }
}

void ClearTracked() {
    for (void*& slot : tracked) Store(slot, static_cast<void*>(nullptr));
    Store(trackedCount, 0);
}

}  // namespace

extern "C" void* calloc(std::size_t n, std::size_t size) {
    if (Load(realCalloc) == nullptr) {
        if (resolving) return BootstrapCalloc(n, size);
        Resolve();
    }
    if (Load(watching)) {
        const int call = __atomic_fetch_add(&calls, 1, __ATOMIC_SEQ_CST);
        if (call == Load(failAt)) {
            Store(failed, true);
            return nullptr;
        }
        void* p = Load(realCalloc)(n, size);
        if (p != nullptr) Track(p);
        return p;
    }
    return Load(realCalloc)(n, size);
}

extern "C" void free(void* p) {
    if (p == nullptr || InBootstrap(p)) return;
    Untrack(p);
    if (__interceptor_free != nullptr) return __interceptor_free(p);
    if (Load(realFree) == nullptr) {
        if (resolving) return;  // dlsym's own error text, freed while we look free up: kept
        Resolve();
    }
    Load(realFree)(p);
}

namespace tarnwick_test {

CallocWatch::CallocWatch(int failAtCall) {
    ClearTracked();
    Store(calls, 0);
    Store(failed, false);
    Store(failAt, failAtCall);
    Store(watching, true);
}

CallocWatch::~CallocWatch() {
    Stop();
    ClearTracked();
}

void CallocWatch::Stop() {
    Store(watching, false);
    Store(failAt, -1);
}

int CallocWatch::Calls() const { return Load(calls); }
int CallocWatch::LiveBlocks() const { return Load(trackedCount); }
bool CallocWatch::Failed() const { return Load(failed); }

}  // namespace tarnwick_test
