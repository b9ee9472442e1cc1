#include "viewer/SuggestedNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>

namespace tarnwick_desktop {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The name without its frame number field: "plate" and ".0007" from "plate.0007".
void SplitFrameField(const std::string& stem, std::string* base, std::string* field) {
    static const std::regex framed(R"(^(.*?)([._-](?:#+|@+|%0?\d*d|\d+))$)");
    std::smatch m;
    if (std::regex_match(stem, m, framed) && !m[1].str().empty()) {
        *base = m[1];
        *field = m[2];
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

}  // namespace tarnwick_desktop
