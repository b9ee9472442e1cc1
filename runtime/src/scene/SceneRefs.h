// A reference maker that only holds objects alive: a scene's hold on its effects, and a load's
// hold on everything it created until the load is over.
#pragma once

#include <vector>

#include "Reference.h"

namespace tarnhost {

class SceneRefs final : public ReferenceMaker {
public:
    // False when the reference cannot be made; the object is then not held.
    bool Hold(ReferenceTarget* t);
    // Held objects still alive, in the order they were held.
    std::vector<ReferenceTarget*> Held() const;

    int NumRefs() override { return static_cast<int>(held_.size()); }
    ReferenceTarget* GetReference(int i) override;
    void SetReference(int i, ReferenceTarget* t) override;
    RefResult OnReferenceChanged(Interval, ReferenceTarget*, PartID&, RefMessage) override {
        return REF_DONTCARE;
    }

private:
    std::vector<ReferenceTarget*> held_;
};

}  // namespace tarnhost
