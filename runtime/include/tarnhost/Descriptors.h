// The host's record of class descriptors coming and going. A module's descriptors are static
// objects: they are built while the loader opens the module and torn down when it closes it,
// and the order matters (see the plug-in's static initialisation). Process-wide, thread safe.
#pragma once

#include <vector>

namespace tarnhost {

struct DescriptorEvent {
    enum Kind { Constructed, Destroyed };
    Kind kind;
    const void* descriptor;  // the ClassDesc's address; only compared, never followed
    bool operator==(const DescriptorEvent&) const = default;
};

// Every ClassDesc construction and destruction since the last clear, oldest first.
std::vector<DescriptorEvent> DescriptorEvents();
void ClearDescriptorEvents();

}  // namespace tarnhost
