#include "plugin_host/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tarnwick_engine {
namespace {

std::atomic<int> g_interrupts{0};
std::atomic<int> g_signal{0};
std::atomic<bool> g_statusLine{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Slots of named temporary files, read by the signal handler without a lock: a slot is Free,
// being Filled by its writer, or Live (its path complete and stable).
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };
constexpr int kSlots = 512;
constexpr std::size_t kPathBytes = 4096;
struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes];
};
Slot g_slots[kSlots];

void Say(const char* text, std::size_t length) {
    ssize_t ignored = write(STDERR_FILENO, text, length);
    (void)ignored;
}

extern "C" void OnInterrupt(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    if (g_interrupts.fetch_add(1) < 1) return;
    // The second one: only async-signal-safe calls from here on.
    for (Slot& s : g_slots)
        if (s.state.load() == kLive) unlink(s.path);
    if (g_statusLine.load()) {
        static const char kClear[] = "\r\033[K";
        Say(kClear, sizeof kClear - 1);
    }
    static const char kLine[] = "tarnwick: interrupted again; stopping at once (frames in flight are not written)\n";
    Say(kLine, sizeof kLine - 1);
    _exit(128 + g_signal.load());
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = &OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
}

bool Interrupted() { return g_interrupts.load(std::memory_order_relaxed) > 0; }

int InterruptSignal() { return Interrupted() ? g_signal.load() : 0; }

void RequestInterrupt() {
    int none = 0;
    g_signal.compare_exchange_strong(none, SIGINT);
    g_interrupts.fetch_add(1);
}

void SetStatusLineShown(bool shown) { g_statusLine.store(shown); }

int RegisterTemporaryName(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_slots[i].path, path, length + 1);
        g_slots[i].state.store(kLive);
        return i;
    }
    return -1;
}

void UnregisterTemporaryName(int token) {
    if (token >= 0 && token < kSlots) g_slots[token].state.store(kFree);
}

}  // namespace tarnwick_engine
