// The viewer's undo history: every state the settings have been in, each as the bytes that
// hold it (the filter's settings block, or the scene's text), the step shown now, and the one
// last saved. Changes of one group (the values one spinner drag sets) make one step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick_desktop {

class EditHistory {
public:
    // Starts again from `state`, which is also what was saved (what the viewer was opened with).
    void Reset(std::string state);
    bool Started() const { return !states_.empty(); }

    // Records the state a change led to. A change of the same non-zero group as the step before
    // replaces that step; a state equal to the current one (an undo's own echo) records nothing.
    // Steps undone before are dropped. True when a step was added or replaced.
    bool Record(std::string state, std::uint64_t group = 0);

    bool CanUndo() const { return index_ > 0; }
    bool CanRedo() const { return index_ + 1 < states_.size(); }
    // Moves one step back or forward and answers the state there (call only when possible).
    const std::string& Undo();
    const std::string& Redo();
    const std::string& Current() const { return states_[index_]; }
    std::size_t Steps() const { return states_.size(); }

    void MarkSaved() { saved_ = Current(); }
    // The state shown differs from the one last saved.
    bool Modified() const { return Started() && Current() != saved_; }

private:
    std::vector<std::string> states_;
    std::size_t index_ = 0;
    std::uint64_t group_ = 0;  // the group of the current step, while it may still grow
    std::string saved_;
};

}  // namespace tarnwick_desktop
