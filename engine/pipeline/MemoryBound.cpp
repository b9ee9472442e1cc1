#include "pipeline/MemoryBound.h"

#include <unistd.h>

#include <algorithm>

namespace tarnwick_engine {

std::size_t FramesInFlight(std::size_t bytesPerFrame, std::size_t budget, int workers) {
    return std::clamp<std::size_t>(budget / std::max<std::size_t>(bytesPerFrame, 1), 3,
                                   static_cast<std::size_t>(std::max(workers, 1)) + 2);
}

std::size_t ImageWritersBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    const std::size_t physical = pages > 0 && size > 0 ? std::size_t(pages) * std::size_t(size) : 0;
    return std::max<std::size_t>(physical / 4, std::size_t(768) << 20);
}

}  // namespace tarnwick_engine
