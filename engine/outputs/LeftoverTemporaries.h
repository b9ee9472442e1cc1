// Temporary files that earlier runs left beside their outputs when they were killed before they
// could remove them: a SIGKILL on a file system without unnamed files, or an earlier version of
// tarnwick, whose temporary files had names from the start. A run removes those of its own
// outputs before its first frame, and only those that nobody can still be writing.
#pragma once

#include <string>
#include <vector>

namespace tarnwick_engine {

// In the folders of `outputs`, removes the temporary files made for exactly those outputs that
// are no longer in use: this version's ".NAME.tarnwick.ID.part" when no process holds its lock,
// an earlier version's ".NAME.tarnwick-PID-N.tmp" when no process PID runs on this machine and
// the file has not changed for kOldTemporaryQuiet seconds (its writer may be on another machine
// sharing the folder, and such a writer keeps its file changing). Answers the paths removed.
inline constexpr long kOldTemporaryQuiet = 300;
std::vector<std::string> RemoveLeftoverTemporaries(const std::vector<std::string>& outputs);

}  // namespace tarnwick_engine
