// Reference makers and targets of the tests' own, that record what the host tells them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ParamBlock.h"
#include "Reference.h"

namespace tarnwick_test {

struct Received {
    RefMessage message;
    PartID part;
    ReferenceTarget* from;
    bool operator==(const Received&) const = default;
};

// Counts the live instances, so tests can tell what was freed.
class Node : public ReferenceTarget {
public:
    explicit Node(int refs = 1) : refs_(refs, nullptr) { ++live; }
    ~Node() override { --live; }

    int NumRefs() override { return static_cast<int>(refs_.size()); }
    ReferenceTarget* GetReference(int i) override {
        return i >= 0 && i < NumRefs() ? refs_[i] : nullptr;
    }
    void SetReference(int i, ReferenceTarget* t) override {
        setCalls.push_back({i, t});
        if (i >= 0 && i < NumRefs()) refs_[i] = t;
    }
    RefResult OnReferenceChanged(Interval, ReferenceTarget* from, PartID& part,
                                 RefMessage message) override {
        received.push_back({message, part, from});
        if (onMessage) onMessage();
        return REF_SUCCEED;
    }

    IParamBlock* Block(int i = 0) { return dynamic_cast<IParamBlock*>(GetReference(i)); }

    static inline int live = 0;
    std::vector<std::pair<int, ReferenceTarget*>> setCalls;
    std::vector<Received> received;
    std::function<void()> onMessage;

private:
    std::vector<ReferenceTarget*> refs_;
};

// Nodes are deleted through DeleteThis, as the host does.
struct NodeDeleter {
    void operator()(Animatable* n) const {
        if (n != nullptr) n->DeleteThis();
    }
};
using NodePtr = std::unique_ptr<Node, NodeDeleter>;
inline NodePtr NewNode(int refs = 1) { return NodePtr(new Node(refs)); }

}  // namespace tarnwick_test
