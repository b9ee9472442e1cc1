// Which files of a frame pattern exist, found from one listing of their folder instead of a look
// at each frame's name: the frames a pattern runs when no --frames is given, and the first missing
// frame of a long range, said at once. Also the progress line of a long look before a run.
#pragma once

#include "plugin_host/ProgressReport.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "notation/FramePattern.h"

namespace tarnwick_engine {

// The frames whose files are in the pattern's folder, ascending. Empty, with *why, when the
// folder cannot be listed or the pattern lies in a folder's name ("shot_####/beauty.exr").
std::optional<std::vector<long long>> ListFrames(const FramePattern& pattern, std::string* why);

// Ascending frames as --frames takes them: "1-5,7,10-20x2" (runs of one step: two or more frames
// apart by 1, three or more by a larger step).
std::string FrameListText(const std::vector<long long>& frames);

// The frames a pattern runs without --frames: every frame found, when they run from the first
// to the last with one step (1-240, or 1-239x2). Empty with *error (naming `label` and `text`) when
// none is found or the found frames have gaps: the message gives the missing frames and the
// --frames that runs those that exist.
std::optional<std::vector<long long>> DiscoverFrames(const std::string& label, const std::string& text,
                                                     const FramePattern& pattern, std::string* error);

class ScanProgress;

// Whether every frame of each sequence input exists; `inputs` are the labels and names as given
// and `patterns` their parsed forms. Up to kLookAtEachFrameUpTo frames (a farm task's chunk of
// a long sequence) each frame's file is looked at; more are found from one listing of the
// folder, so the first missing frame of a long range is found without a look at every frame.
// The message names the first missing frame and counts the others (not when the folder of a
// long range cannot be listed: then the look stops at the first). False with *error. Other
// problems (unreadable files, folders) are left to the checks that follow.
inline constexpr std::size_t kLookAtEachFrameUpTo = 1000;
bool CheckSequenceInputs(const std::vector<std::pair<std::string, std::string>>& inputs,
                         const std::vector<FramePattern>& patterns, const std::vector<long long>& frames,
                         ScanProgress* progress, std::string* error);

// Canonical names of many files in few folders: each folder is resolved once, and a file's own
// name only when it is a symbolic link. The same answers as resolving every name in full.
class CanonicalNames {
public:
    std::string Of(const std::string& path);

private:
    std::unordered_map<std::string, std::string> folders_;
};

// A look at every frame's files before the run, reported to the front end's progress
// (ProgressReport.h) as it goes: `total` looks, then the end (once, when Clear or the end of
// its scope comes first).
class ScanProgress {
public:
    ScanProgress(ProgressReport* report, std::size_t total);
    ~ScanProgress();
    ScanProgress(const ScanProgress&) = delete;
    ScanProgress& operator=(const ScanProgress&) = delete;

    void Step(std::size_t done);
    void Clear();

private:
    ProgressReport* report_;
};

}  // namespace tarnwick_engine
