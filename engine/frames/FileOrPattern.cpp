#include "frames/FileOrPattern.h"

#include <filesystem>
#include <system_error>

namespace tarnwick_engine {

Parsed<FramePattern> FileOrPattern(std::string_view option, const std::string& text) {
    std::error_code ec;
    const auto status = std::filesystem::status(text, ec);
    if (!text.empty() && !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
        return LiteralName(option, text);
    return ParseFramePattern(option, text);
}

Parsed<FramePattern> LiteralName(std::string_view option, const std::string& text) {
    if (text.empty()) return ParseFramePattern(option, text);  // says no name was given
    FramePattern p;
    p.literal = text;
    return Parsed<FramePattern>::Ok(std::move(p));
}

}  // namespace tarnwick_engine
