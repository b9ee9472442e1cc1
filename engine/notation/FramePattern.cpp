#include "notation/FramePattern.h"

#include <cstdio>

namespace tarnwick_engine {
namespace {

constexpr int kMaxWidth = 12;
constexpr const char* kMoreThanOne =
    "holds more than one frame pattern; write %# for a '#' and %@ for an '@' that are part of the name";

std::string Named(std::string_view option, std::string_view text) {
    return std::string(option) + " \"" + std::string(text.substr(0, 200)) + "\": ";
}

}  // namespace

std::string FramePattern::FileFor(long long frame) const {
    if (!isSequence) return literal;
    std::string digits = std::to_string(frame < 0 ? -frame : frame);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    if (frame < 0) digits.insert(0, 1, '-');
    return prefix + digits + suffix;
}

Parsed<FramePattern> ParseFramePattern(std::string_view option, std::string_view text) {
    using R = Parsed<FramePattern>;
    if (text.empty()) return R::Fail(std::string(option) + ": no file name given");
    FramePattern p;
    std::size_t begin = std::string_view::npos, end = 0;
    int width = 0;

    // "%%", "%#" and "%@" stand for a literal '%', '#' and '@'; any other '%' must start a "%d"
    // or "%0Nd".
    std::string unescaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#' || c == '@') {
            if (begin != std::string_view::npos) return R::Fail(Named(option, text) + kMoreThanOne);
            std::size_t j = i;
            while (j < text.size() && (text[j] == '#' || text[j] == '@')) ++j;
            width = static_cast<int>(j - i);
            if (width > kMaxWidth) return R::Fail(Named(option, text) + "frame pattern is wider than 12 digits");
            begin = unescaped.size();
            end = begin;
            i = j - 1;
            continue;
        }
        if (c == '%') {
            if (i + 1 < text.size() && (text[i + 1] == '%' || text[i + 1] == '#' || text[i + 1] == '@')) {
                unescaped += text[i + 1];
                ++i;
                continue;
            }
            if (begin != std::string_view::npos) return R::Fail(Named(option, text) + kMoreThanOne);
            std::size_t j = i + 1;
            int w = 0;
            const bool zeroPad = j < text.size() && text[j] == '0';
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
                w = w * 10 + (text[j] - '0');
                if (w > kMaxWidth) return R::Fail(Named(option, text) + "frame pattern is wider than 12 digits");
                ++j;
            }
            if (j >= text.size() || text[j] != 'd')
                return R::Fail(Named(option, text) +
                               "'%' must start a frame pattern such as %04d (write %% for a '%', %# for a '#' "
                               "and %@ for an '@')");
            if (w > 0 && !zeroPad)
                return R::Fail(Named(option, text) + "pad frame numbers with zeros, as in %04d");
            width = w;
            begin = unescaped.size();
            end = begin;
            i = j;
            continue;
        }
        unescaped += c;
    }
    if (begin == std::string_view::npos) {
        p.literal = unescaped;
        return R::Ok(std::move(p));
    }
    p.isSequence = true;
    p.width = width;
    p.prefix = unescaped.substr(0, begin);
    p.suffix = unescaped.substr(end);
    return R::Ok(std::move(p));
}

}  // namespace tarnwick_engine
