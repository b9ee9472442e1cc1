#include "viewer/EditHistory.h"

namespace tarnwick_desktop {

void EditHistory::Reset(std::string state) {
    states_.assign(1, std::move(state));
    index_ = 0;
    group_ = 0;
    saved_ = states_[0];
}

bool EditHistory::Record(std::string state, std::uint64_t group) {
    if (states_.empty()) {
        Reset(std::move(state));
        return true;
    }
    if (state == states_[index_]) return false;
    states_.resize(index_ + 1);
    // The first step (the state opened with) never grows.
    if (group != 0 && group == group_ && index_ > 0) {
        states_[index_] = std::move(state);
        return true;
    }
    states_.push_back(std::move(state));
    ++index_;
    group_ = group;
    return true;
}

const std::string& EditHistory::Undo() {
    group_ = 0;  // what comes next starts a step of its own
    if (index_ > 0) --index_;
    return states_[index_];
}

const std::string& EditHistory::Redo() {
    group_ = 0;
    if (index_ + 1 < states_.size()) ++index_;
    return states_[index_];
}

}  // namespace tarnwick_desktop
