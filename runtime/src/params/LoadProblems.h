// What the runtime's own loading code finds wrong while objects load: damaged saved state read
// by the base classes, a block that could not be converted after loading. The runtime's load
// context keeps it, so the scene loader refuses the file whatever the object's Load answered.
#pragma once

#include <string>

#include "IO.h"

class ReferenceTarget;

namespace tarnhost {

class LoadProblems {
public:
    // `object` is the object whose state or conversion failed; null for the one being loaded.
    virtual void RecordLoadProblem(const ReferenceTarget* object, const std::string& what) = 0;

protected:
    ~LoadProblems() = default;
};

// Records into iload when it is the runtime's own load context; another ILoad only gets the
// failure answered by the call that found it.
inline void RecordLoadProblem(ILoad* iload, const ReferenceTarget* object, const std::string& what) {
    if (auto* problems = dynamic_cast<LoadProblems*>(iload)) problems->RecordLoadProblem(object, what);
}

}  // namespace tarnhost
