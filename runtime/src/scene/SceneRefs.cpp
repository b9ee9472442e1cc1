/*
 * Keeps a growing list of references, one slot per held object, where a slot turned null by
 * SetReference stays in place so later indices do not move.
 */
#include "SceneRefs.h"

namespace tarnhost {

bool SceneRefs::Hold(ReferenceTarget* t) {
    if (t == nullptr) return false;
    const int n = static_cast<int>(held_.size());
    try {
        // The slot must exist before the reference is made, since SetReference ignores an index
        // past the end.
        held_.push_back(nullptr);
    } catch (...) {
        return false;
    }
    if (MakeRefByID(FOREVER, n, t) == REF_SUCCEED) return true;
    held_.pop_back();
    return false;
}

std::vector<ReferenceTarget*> SceneRefs::Held() const {
    std::vector<ReferenceTarget*> alive;
    for (ReferenceTarget* t : held_)
        if (t != nullptr) alive.push_back(t);
    return alive;
}

ReferenceTarget* SceneRefs::GetReference(int i) {
    return i >= 0 && i < NumRefs() ? held_[i] : nullptr;
}

void SceneRefs::SetReference(int i, ReferenceTarget* t) {
    if (i >= 0 && i < NumRefs()) held_[i] = t;
}

}  // namespace tarnhost
