#include "Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace tarnwick_cli {
namespace {

std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    if (g_interrupts.fetch_add(1) >= 1) {
        // Only async-signal-safe calls here.
        static const char kLine[] = "tarnwick: interrupted again; stopping at once (frames in flight leave their "
                                    "temporary files)\n";
        ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
        (void)ignored;
        _exit(130);
    }
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = &OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool Interrupted() { return g_interrupts.load(std::memory_order_relaxed) > 0; }

void RequestInterrupt() { g_interrupts.fetch_add(1); }

}  // namespace tarnwick_cli
