#include "frames/UsableCores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tarnwick_engine {

int UsableCores() {
    // The mask is sized for up to 4096 processors; a larger machine falls back to the count of
    // processors online.
    constexpr int kMaxCpus = 4096;
    cpu_set_t* set = CPU_ALLOC(kMaxCpus);
    int cores = 0;
    if (set != nullptr) {
        const std::size_t size = CPU_ALLOC_SIZE(kMaxCpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) cores = CPU_COUNT_S(size, set);
        CPU_FREE(set);
    }
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, cores);
}

}  // namespace tarnwick_engine
