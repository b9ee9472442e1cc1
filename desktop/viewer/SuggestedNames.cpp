#include "viewer/SuggestedNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tarnwick_desktop {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Whether `field` numbers frames: digits, hashes, at signs, or a printf field such as %04d.
bool FrameField(const std::string& field) {
    if (field.empty()) return false;
    auto all = [&](auto is) { return std::all_of(field.begin(), field.end(), is); };
    if (all([](unsigned char c) { return std::isdigit(c) != 0; }) || all([](char c) { return c == '#'; }) ||
        all([](char c) { return c == '@'; }))
        return true;
    if (field.size() < 2 || field.front() != '%' || field.back() != 'd') return false;
    return std::all_of(field.begin() + 1, field.end() - 1, [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The name without its frame number field: "plate" and ".0007" from "plate.0007".
void SplitFrameField(const std::string& stem, std::string* base, std::string* field) {
    const std::size_t at = stem.find_last_of("._-");
    if (at != std::string::npos && at > 0 && FrameField(stem.substr(at + 1))) {
        *base = stem.substr(0, at);
        *field = stem.substr(at);
    } else {
        *base = stem;
        field->clear();
    }
}

}  // namespace

std::string SuggestKeyedName(const std::string& input) {
    const std::filesystem::path name = std::filesystem::path(input).filename();
    std::string ext = Lower(name.extension().string());
    if (ext != ".png" && ext != ".tif" && ext != ".tiff" && ext != ".exr") ext = ".png";
    std::string base, field;
    SplitFrameField(name.stem().string(), &base, &field);
    return base + "_keyed" + field + ext;
}

std::string SuggestSettingsName(const std::string& input, bool scene) {
    std::string base, field;
    SplitFrameField(std::filesystem::path(input).filename().stem().string(), &base, &field);
    return base + (scene ? ".tscene" : ".tflt");
}

std::string ClipFramesName(const std::string& clip, const std::string& field) {
    std::filesystem::path name(clip);
    name.replace_extension();
    return name.string() + "." + field + ".png";
}

std::string FrameDigits(long long frame) {
    std::string digits = std::to_string(frame < 0 ? -frame : frame);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return (frame < 0 ? "-" : "") + digits;
}

}  // namespace tarnwick_desktop
