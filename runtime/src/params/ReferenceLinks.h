// The host's bookkeeping of who references whom. Every reference maker has one: as a maker it
// lists its targets by reference index; as a target, the (maker, index) pairs that reference it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

class ReferenceMaker;
class ReferenceTarget;

struct ReferenceLinks {
    std::vector<ReferenceTarget*> targets;                    // index -> target, or null
    std::vector<std::pair<ReferenceMaker*, int>> dependents;  // who references this object
    // Cleared when the object is destroyed, so a notification that outlives it can tell.
    std::shared_ptr<bool> alive;
};
