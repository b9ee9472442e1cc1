// Zero-filled allocation as the test process sees it: this suite's binary defines calloc and
// free itself, so every calloc made anywhere in the process (the runtime's and the loaded
// plug-in's included) passes through here on its way to the C library's, or the sanitizer's,
// own. While a watch is active the calls are counted, chosen ones fail, and the blocks handed
// out are tracked until they are freed.
#pragma once

#include <cstddef>

namespace tarnwick_test {

class CallocWatch {
public:
    // Fails the failAt-th calloc (0 = the first) made while the watch is active; -1: none.
    explicit CallocWatch(int failAt = -1);
    ~CallocWatch();  // ends the watch
    CallocWatch(const CallocWatch&) = delete;
    CallocWatch& operator=(const CallocWatch&) = delete;

    // Ends the watch early; the counts below stay.
    void Stop();
    // Callocs made while watching, the failed one included.
    int Calls() const;
    // Blocks handed out while watching that have not been freed yet.
    int LiveBlocks() const;
    // Whether the failAt-th calloc happened (and so failed).
    bool Failed() const;
};

}  // namespace tarnwick_test
