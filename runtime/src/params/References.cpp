// References between objects: a maker holds targets by index; a target knows its dependents
// and tells them when it changes. A target that loses its last dependent is deleted, and no
// message or SetReference ever reaches an object that has been destroyed.
#include <algorithm>
#include <new>

#include "ReferenceLinks.h"
#include "Reference.h"
#include "util/NoThrow.h"

namespace {

ReferenceLinks* NewLinks() {
    try {
        auto* links = new ReferenceLinks;
        links->alive = std::make_shared<bool>(true);
        return links;
    } catch (...) {
        return nullptr;  // the object then cannot take part in references
    }
}

void RemoveDependent(ReferenceLinks* links, ReferenceMaker* maker, int which) {
    if (links == nullptr) return;
    auto& d = links->dependents;
    auto it = std::find(d.begin(), d.end(), std::make_pair(maker, which));
    if (it != d.end()) d.erase(it);
}

}  // namespace

ReferenceMaker::ReferenceMaker() : links_(NewLinks()) {}

ReferenceMaker::~ReferenceMaker() {
    if (links_ == nullptr) return;
    // Our derived parts are gone: drop the links without calling our own SetReference.
    std::vector<ReferenceTarget*> targets;
    targets.swap(links_->targets);
    for (int i = 0; i < static_cast<int>(targets.size()); ++i) {
        ReferenceTarget* t = targets[i];
        if (t == nullptr) continue;
        RemoveDependent(t->links_, this, i);
        if (t != this && t->links_ != nullptr && t->links_->dependents.empty()) t->DeleteThis();
    }
    delete links_;
    links_ = nullptr;
}

IOResult ReferenceMaker::Save(ISave*) { return IO_OK; }
IOResult ReferenceMaker::Load(ILoad*) { return IO_OK; }
int ReferenceMaker::NumRefs() { return 0; }
ReferenceTarget* ReferenceMaker::GetReference(int) { return nullptr; }
void ReferenceMaker::SetReference(int, ReferenceTarget*) {}

RefResult ReferenceMaker::MakeRefByID(Interval /*valid*/, int which, ReferenceTarget* target) {
    if (which < 0 || links_ == nullptr) return REF_FAIL;
    if (target != nullptr && target->links_ == nullptr) return REF_FAIL;
    return tarnhost::NoThrow<RefResult>(REF_FAIL, [&]() -> RefResult {
        if (links_->targets.size() <= static_cast<std::size_t>(which))
            links_->targets.resize(static_cast<std::size_t>(which) + 1, nullptr);
        ReferenceTarget* old = links_->targets[which];
        if (old != target) {
            if (target != nullptr) target->links_->dependents.emplace_back(this, which);
            links_->targets[which] = target;
            RemoveDependent(old != nullptr ? old->links_ : nullptr, this, which);
        }
        SetReference(which, target);
        if (old != nullptr && old != target && old != this && old->links_->dependents.empty())
            old->DeleteThis();
        return REF_SUCCEED;
    });
}

RefResult ReferenceMaker::DeleteReference(int which) {
    if (which < 0 || links_ == nullptr ||
        static_cast<std::size_t>(which) >= links_->targets.size())
        return REF_FAIL;
    ReferenceTarget* old = links_->targets[which];
    if (old == nullptr) return REF_SUCCEED;
    links_->targets[which] = nullptr;
    RemoveDependent(old->links_, this, which);
    SetReference(which, nullptr);
    if (old != this && old->links_->dependents.empty()) old->DeleteThis();
    return REF_SUCCEED;
}

void ReferenceMaker::DeleteAllRefsFromMe() {
    if (links_ == nullptr) return;
    for (int i = static_cast<int>(links_->targets.size()) - 1; i >= 0; --i) DeleteReference(i);
}

ReferenceTarget::ReferenceTarget() = default;

ReferenceTarget::~ReferenceTarget() {
    ReferenceLinks* links = links_;
    if (links == nullptr) return;
    *links->alive = false;
    // Every maker still referencing us forgets us; they are alive, so they hear it.
    while (!links->dependents.empty()) {
        auto [maker, which] = links->dependents.back();
        links->dependents.pop_back();
        if (maker == this) continue;
        if (maker->links_ != nullptr && static_cast<std::size_t>(which) < maker->links_->targets.size())
            maker->links_->targets[which] = nullptr;
        maker->SetReference(which, nullptr);
    }
}

RefResult ReferenceTarget::NotifyDependents(Interval changeInterval, PartID partId,
                                            RefMessage message) {
    if (links_ == nullptr) return REF_SUCCEED;
    std::shared_ptr<bool> alive = links_->alive;
    std::vector<std::pair<ReferenceMaker*, int>> snapshot;
    try {
        snapshot = links_->dependents;
    } catch (...) {
        return REF_FAIL;
    }
    for (const auto& dependent : snapshot) {
        // A handler may delete makers, drop references or even this target.
        if (!*alive) break;
        const auto& now = links_->dependents;
        if (std::find(now.begin(), now.end(), dependent) == now.end()) continue;
        PartID part = partId;
        dependent.first->OnReferenceChanged(changeInterval, this, part, message);
    }
    return REF_SUCCEED;
}

int ReferenceTarget::DependentCount() const {
    return links_ != nullptr ? static_cast<int>(links_->dependents.size()) : 0;
}
