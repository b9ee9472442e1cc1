#include "frames/FrameScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "notation/Notation.h"

namespace tarnwick_engine {
namespace fs = std::filesystem;

namespace {

// The part of a pattern's prefix that names its folder ("shots/" of "shots/plate."), and the
// rest.
std::pair<std::string, std::string> SplitFolder(const std::string& prefix) {
    const auto slash = prefix.rfind('/');
    if (slash == std::string::npos) return {{}, prefix};
    return {prefix.substr(0, slash + 1), prefix.substr(slash + 1)};
}

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// At most `most` items of a frame list, then "...".
std::string Shortened(const std::string& list, std::size_t most) {
    if (list.size() <= most) return list;
    const auto comma = list.rfind(',', most);
    return list.substr(0, comma == std::string::npos ? most : comma) + ",...";
}

std::string Quoted(const std::string& label, const std::string& text) { return label + " \"" + text + "\""; }

}  // namespace

std::optional<std::vector<long long>> ListFrames(const FramePattern& pattern, std::string* why) {
    if (!pattern.isSequence) {
        *why = "not a frame pattern";
        return std::nullopt;
    }
    if (pattern.suffix.find('/') != std::string::npos) {
        *why = "the frame number is in a folder's name";
        return std::nullopt;
    }
    const auto [folder, filePrefix] = SplitFolder(pattern.prefix);
    const std::string dirName = folder.empty() ? "." : folder;
    DIR* dir = opendir(dirName.c_str());
    if (dir == nullptr) {
        *why = "cannot list the folder " + dirName + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<long long> frames;
    const std::size_t fixed = filePrefix.size() + pattern.suffix.size();
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= fixed || name.substr(0, filePrefix.size()) != filePrefix ||
            name.substr(name.size() - pattern.suffix.size()) != pattern.suffix)
            continue;
        const std::string_view digits = name.substr(filePrefix.size(), name.size() - fixed);
        if (!AllDigits(digits) || digits.size() > 12) continue;
        long long frame = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), frame);
        // Only the one name the pattern gives the frame: plate.0001.png is frame 1 of
        // plate.####.png, plate.1.png and plate.00001.png are not.
        if (frame > kMaxFrame || pattern.FileFor(frame) != folder + std::string(name)) continue;
        frames.push_back(frame);
    }
    closedir(dir);
    std::sort(frames.begin(), frames.end());
    return frames;
}

std::string FrameListText(const std::vector<long long>& frames) {
    std::string text;
    auto add = [&](const std::string& item) { text += (text.empty() ? "" : ",") + item; };
    for (std::size_t i = 0; i < frames.size();) {
        std::size_t j = i;
        if (i + 1 < frames.size()) {
            const long long step = frames[i + 1] - frames[i];
            while (j + 1 < frames.size() && frames[j + 1] - frames[j] == step) ++j;
            if (j - i + 1 >= (step == 1 ? 2 : 3)) {
                add(std::to_string(frames[i]) + "-" + std::to_string(frames[j]) +
                    (step == 1 ? std::string() : "x" + std::to_string(step)));
                i = j + 1;
                continue;
            }
        }
        add(std::to_string(frames[i]));
        ++i;
    }
    return text;
}

std::optional<std::vector<long long>> DiscoverFrames(const std::string& label, const std::string& text,
                                                     const FramePattern& pattern, std::string* error) {
    std::string why;
    auto found = ListFrames(pattern, &why);
    if (!found) {
        *error = Quoted(label, text) + ": cannot find its frames (" + why +
                 "); give them with --frames (for example --frames 1-240)";
        return std::nullopt;
    }
    if (found->empty()) {
        const std::string folder = SplitFolder(pattern.prefix).first;
        *error = Quoted(label, text) + ": no file in " + (folder.empty() ? std::string("this folder") : folder) +
                 " is a frame of it (frame 1 would be " + pattern.FileFor(1) +
                 "); check the name and the pattern's padding (#### pads to 4 digits, # not at all)" +
                 (text.find_first_of("#@") != std::string::npos
                      ? "; a '#' or '@' that is part of the name is written %# or %@"
                      : "");
        return std::nullopt;
    }
    const std::vector<long long>& f = *found;
    long long step = 0;
    for (std::size_t i = 1; i < f.size(); ++i) step = std::gcd(step, f[i] - f[i - 1]);
    if (step == 0 || (f.back() - f.front()) / step + 1 == static_cast<long long>(f.size())) return found;

    // Gaps: nothing runs; the user chooses what to run.
    std::vector<long long> missing;
    std::size_t at = 0;
    for (long long frame = f.front(); frame <= f.back(); frame += step) {
        if (at < f.size() && f[at] == frame) {
            ++at;
            continue;
        }
        missing.push_back(frame);
    }
    const std::string whole = std::to_string(f.front()) + "-" + std::to_string(f.back()) +
                              (step == 1 ? std::string() : "x" + std::to_string(step));
    const std::string there = FrameListText(f);
    *error = Quoted(label, text) + ": frames " + whole + " found with " + std::to_string(missing.size()) +
             " missing (" + Shortened(FrameListText(missing), 80) + "); nothing was run. " +
             (there.size() <= 200 ? "To run the frames there are, give --frames " + there
                                  : std::string("Give --frames to run the frames there are"));
    return std::nullopt;
}

bool CheckSequenceInputs(const std::vector<std::pair<std::string, std::string>>& inputs,
                         const std::vector<FramePattern>& patterns, const std::vector<long long>& frames,
                         ScanProgress* progress, std::string* error) {
    std::string problems;
    auto add = [&](const std::string& line) { problems += (problems.empty() ? "" : "\n") + line; };
    const bool many = frames.size() > 1;
    for (std::size_t k = 0; k < patterns.size() && k < inputs.size(); ++k) {
        const FramePattern& p = patterns[k];
        if (!p.isSequence || frames.empty()) continue;
        const auto& [label, text] = inputs[k];
        auto frameLabel = [&](long long f) { return many ? "frame " + std::to_string(f) + ": " : std::string(); };
        // The frames missing, and the first of them in the order given.
        std::size_t missing = 0;
        long long first = -1;
        auto count = [&](long long f) {
            if (missing++ == 0) first = f;
        };
        std::string why;
        std::optional<std::vector<long long>> listed;
        if (frames.size() <= kLookAtEachFrameUpTo) {
            // A farm task's chunk: a look at each of its frames costs it its own frames, where a
            // listing would cost it the whole sequence's folder, thousands of entries on a file
            // server. Other problems than a missing file are for the checks that follow.
            for (std::size_t i = 0; i < frames.size(); ++i) {
                if (progress) progress->Step(i);
                struct stat st;
                if (stat(p.FileFor(frames[i]).c_str(), &st) != 0 && errno == ENOENT) count(frames[i]);
            }
        } else if ((listed = ListFrames(p, &why))) {
            for (long long f : frames)
                if (!std::binary_search(listed->begin(), listed->end(), f)) count(f);
        } else {
            // The folder cannot be listed: each frame is looked at in turn, up to the first missing.
            for (std::size_t i = 0; i < frames.size(); ++i) {
                if (progress) progress->Step(i);
                const std::string file = p.FileFor(frames[i]);
                struct stat st;
                if (stat(file.c_str(), &st) == 0) continue;
                if (errno == ENOENT) add(frameLabel(frames[i]) + file + ": no such file");
                break;  // other problems are for the checks that follow to say
            }
            continue;
        }
        if (missing == 0) continue;
        if (missing == frames.size() && many)
            add(Quoted(label, text) + ": none of its " + std::to_string(missing) + " files exist (the first would be " +
                p.FileFor(frames.front()) +
                "); check the name, the frames and the pattern's padding (#### pads to 4 digits)");
        else
            add(frameLabel(first) + p.FileFor(first) + ": no such file" +
                (missing > 1 ? " (and " + std::to_string(missing - 1) + " more frames of " + label + ")" : std::string()));
    }
    if (progress) progress->Clear();
    if (problems.empty()) return true;
    *error = problems;
    return false;
}

std::string CanonicalNames::Of(const std::string& path) {
    auto full = [](const fs::path& p) {
        std::error_code ec;
        return fs::weakly_canonical(fs::absolute(p, ec), ec).lexically_normal();
    };
    const fs::path p(path);
    const fs::path name = p.filename();
    struct stat st;
    if (name.empty() || name == "." || name == ".." || (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
        return full(p).string();
    const std::string parent = p.parent_path().string();
    auto it = folders_.find(parent);
    if (it == folders_.end()) it = folders_.emplace(parent, full(parent.empty() ? fs::path(".") : fs::path(parent)).string()).first;
    return (fs::path(it->second) / name).lexically_normal().string();
}

ScanProgress::ScanProgress(ProgressReport* report, std::size_t total) : report_(report) {
    if (report_) report_->LookStarted(total);
}

ScanProgress::~ScanProgress() { Clear(); }

void ScanProgress::Step(std::size_t done) {
    if (report_) report_->LookStep(done);
}

void ScanProgress::Clear() {
    if (report_) report_->LookFinished();
    report_ = nullptr;
}

}  // namespace tarnwick_engine
