#include "viewer/FrameList.h"

#include <algorithm>
#include <filesystem>

#include "VideoCodecs.h"
#include "frames/FileOrPattern.h"
#include "notation/Notation.h"
#include "video/VideoFrames.h"

namespace tarnwick_desktop {

namespace fs = std::filesystem;

namespace {

// The list's frames as the source's indices: an image source holds exactly the list's frames.
FrameList WithImageSource(FrameList list) {
    list.source = tarnwick_engine::ImageFrames(list.pattern, list.frames);
    for (std::size_t i = 0; i < list.frames.size(); ++i) list.sourceIndex.push_back(i);
    return list;
}

std::optional<FrameList> ClipFrames(const std::string& input, const std::optional<std::string>& framesOption,
                                    std::string* error) {
    std::shared_ptr<tarnwick_engine::FrameSource> source = tarnwick_engine::OpenVideoFrames(input, error);
    if (!source) return std::nullopt;
    FrameList list;
    list.pattern.literal = input;
    list.clip = true;
    list.source = source;
    const auto count = static_cast<long long>(source->Count());
    std::vector<long long> wanted;
    if (framesOption) {
        auto frames = tarnwick_engine::ParseFrameRange("--frames", *framesOption);
        if (!frames.value) {
            *error = frames.error;
            return std::nullopt;
        }
        for (long long f : *frames.value)
            if (f < 0 || f >= count) {
                *error = "--frames " + *framesOption + ": " + input + " has frames 0 to " + std::to_string(count - 1) +
                         ", not " + std::to_string(f);
                return std::nullopt;
            }
        wanted = *frames.value;
    } else {
        for (long long f = 0; f < count; ++f) wanted.push_back(f);
    }
    list.frames = wanted;
    for (long long f : wanted) list.sourceIndex.push_back(static_cast<std::size_t>(f));
    return list;
}

}  // namespace

std::optional<FrameList> FindFrames(const std::string& input, const std::optional<std::string>& framesOption,
                                    std::string* error) {
    // An input that exists as a file is that file, whatever '#' or '@' its name holds, as for the
    // command line.
    if (tarnwick_video::IsVideoInputPath(input)) return ClipFrames(input, framesOption, error);
    auto pattern = tarnwick_engine::FileOrPattern("IN", input);
    if (!pattern.value) {
        *error = pattern.error;
        return std::nullopt;
    }
    FrameList list;
    list.pattern = *pattern.value;
    if (!list.IsSequence()) {
        if (framesOption) {
            *error = "--frames needs IN to be a frame pattern (plate.####.exr), not " + input;
            return std::nullopt;
        }
        list.frames = {0};
        return WithImageSource(std::move(list));
    }
    if (framesOption) {
        auto frames = tarnwick_engine::ParseFrameRange("--frames", *framesOption);
        if (!frames.value) {
            *error = frames.error;
            return std::nullopt;
        }
        list.frames = *frames.value;
        return WithImageSource(std::move(list));
    }
    // The frames on disk: names of the pattern's shape, with digits where its number goes.
    const fs::path prefix(list.pattern.prefix);
    fs::path folder = prefix.parent_path();
    const std::string stem = prefix.filename().string();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= stem.size() + list.pattern.suffix.size() || name.rfind(stem, 0) != 0 ||
            name.compare(name.size() - list.pattern.suffix.size(), std::string::npos, list.pattern.suffix) != 0)
            continue;
        const std::string digits = name.substr(stem.size(), name.size() - stem.size() - list.pattern.suffix.size());
        if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
        if (list.pattern.width > 0 && static_cast<int>(digits.size()) != list.pattern.width) continue;
        list.frames.push_back(std::stoll(digits));
    }
    std::sort(list.frames.begin(), list.frames.end());
    list.frames.erase(std::unique(list.frames.begin(), list.frames.end()), list.frames.end());
    if (list.frames.empty()) {
        *error = input + ": no frame of this pattern was found (give them with --frames)";
        return std::nullopt;
    }
    return WithImageSource(std::move(list));
}

}  // namespace tarnwick_desktop
