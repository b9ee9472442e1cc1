#include "notation/Notation.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <set>
#include <system_error>

namespace tarnwick_engine {
namespace {

std::string Quote(std::string_view text) {
    std::string q = "\"";
    for (char c : text.substr(0, 64)) q += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (text.size() > 64) q += "...";
    return q + "\"";
}

std::string Prefix(std::string_view option, std::string_view text) {
    return std::string(option) + " " + Quote(text) + ": ";
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// An optional '+' before a number. from_chars reads a '-' of its own, so a second sign after
// the '+' ("+-3") is junk, not -3.
bool DropPlus(std::string_view& s) {
    if (s.empty() || s.front() != '+') return true;
    s.remove_prefix(1);
    return s.empty() || (s.front() != '-' && s.front() != '+');
}

// A whole number, optional sign, digits only.
std::optional<long long> WholeNumber(std::string_view s) {
    s = Trim(s);
    if (!DropPlus(s) || s.empty()) return std::nullopt;
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A finite decimal number ("0.5", "1", ".25", "1e-3").
std::optional<double> DecimalNumber(std::string_view s) {
    s = Trim(s);
    if (!DropPlus(s) || s.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#RRGGBB" (the '#' already checked).
std::optional<Rgb8> HexColor(std::string_view s) {
    if (s.size() != 7) return std::nullopt;
    Rgb8 rgb{};
    for (int i = 0; i < 3; ++i) {
        const int hi = HexDigit(s[1 + 2 * i]), lo = HexDigit(s[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        rgb[i] = hi * 16 + lo;
    }
    return rgb;
}

const char* kChannel[3] = {"red", "green", "blue"};

Parsed<Rgb8> ThreeBytes(std::string_view option, std::string_view text, const char* what) {
    const auto parts = Split(text, ',');
    if (parts.size() != 3)
        return Parsed<Rgb8>::Fail(Prefix(option, text) + "expected R,G,B (three whole numbers " +
                                  what + ")");
    Rgb8 rgb{};
    for (int i = 0; i < 3; ++i) {
        const auto v = WholeNumber(parts[i]);
        if (!v) return Parsed<Rgb8>::Fail(Prefix(option, text) + kChannel[i] + " is not a whole number");
        if (*v < 0 || *v > 255)
            return Parsed<Rgb8>::Fail(Prefix(option, text) + kChannel[i] + " " + std::to_string(*v) +
                                      " is outside 0..255");
        rgb[i] = static_cast<int>(*v);
    }
    return Parsed<Rgb8>::Ok(rgb);
}

}  // namespace

Parsed<long long> ParseInteger(std::string_view option, std::string_view text, long long low,
                               long long high) {
    const auto v = WholeNumber(text);
    if (!v) return Parsed<long long>::Fail(Prefix(option, text) + "not a whole number");
    if (*v < low || *v > high)
        return Parsed<long long>::Fail(Prefix(option, text) + "outside " + std::to_string(low) +
                                       ".." + std::to_string(high));
    return Parsed<long long>::Ok(*v);
}

namespace {

const char* kNotations = "R,G,B whole numbers 0..255 (0,0,255), #RRGGBB, or 0..1 numbers ending in f (0,0,1f)";

std::string Trimmed(std::string_view text) { return std::string(Trim(text)); }

}  // namespace

Parsed<ColorNotation> ParseColorNotation(std::string_view option, std::string_view text) {
    using R = Parsed<ColorNotation>;
    std::string_view t = Trim(text);
    ColorNotation c;
    if (!t.empty() && t.front() == '#') {
        const auto rgb = HexColor(t);
        if (!rgb) return R::Fail(Prefix(option, text) + "expected #RRGGBB (six hex digits, such as #0000ff)");
        c.bytes = *rgb;
        return R::Ok(c);
    }
    const bool unit = !t.empty() && (t.back() == 'f' || t.back() == 'F');
    if (unit) t = Trim(t.substr(0, t.size() - 1));
    const auto parts = Split(t, ',');
    if (parts.size() != 3) return R::Fail(Prefix(option, text) + "expected " + kNotations);
    if (unit) {
        c.unit = true;
        for (int i = 0; i < 3; ++i) {
            std::string_view part = Trim(parts[i]);
            if (!part.empty() && (part.back() == 'f' || part.back() == 'F')) part.remove_suffix(1);
            const auto v = DecimalNumber(part);
            if (!v) return R::Fail(Prefix(option, text) + kChannel[i] + " is not a number (expected " + kNotations + ")");
            if (*v < 0.0 || *v > 1.0)
                return R::Fail(Prefix(option, text) + kChannel[i] + " " + Trimmed(part) +
                               " is outside 0..1 (the suffix f means 0..1; without it R,G,B is 0..255)");
            c.fractions[i] = static_cast<float>(*v);
        }
        return R::Ok(c);
    }
    // Whole numbers 0..255. Numbers that are not whole but lie in 0..1 were meant with the suffix.
    bool allUnit = true;
    for (const auto& part : parts) {
        const auto v = DecimalNumber(part);
        allUnit &= v && *v >= 0.0 && *v <= 1.0;
    }
    for (int i = 0; i < 3; ++i) {
        const auto v = WholeNumber(parts[i]);
        if (!v)
            return R::Fail(Prefix(option, text) + kChannel[i] + " is not a whole number" +
                           (allUnit ? "; R,G,B is 0..255, and 0..1 values end in f: " + Trimmed(t) + "f"
                                    : std::string(" (expected ") + kNotations + ")"));
        if (*v < 0 || *v > 255)
            return R::Fail(Prefix(option, text) + kChannel[i] + " " + std::to_string(*v) + " is outside 0..255");
        c.bytes[i] = static_cast<int>(*v);
    }
    return R::Ok(c);
}

namespace {

// The byte the effect reads for a 0..1 value: the value x 255, truncated.
int ByteOfFraction(float f) { return std::clamp(static_cast<int>(static_cast<double>(f) * 255.0), 0, 255); }

}  // namespace

Parsed<Rgb8> ParseKeyColor(std::string_view option, std::string_view text) {
    const auto c = ParseColorNotation(option, text);
    if (!c) return Parsed<Rgb8>::Fail(c.error);
    if (!c.value->unit) return Parsed<Rgb8>::Ok(c.value->bytes);
    const RgbUnit& f = c.value->fractions;
    return Parsed<Rgb8>::Ok({ByteOfFraction(f[0]), ByteOfFraction(f[1]), ByteOfFraction(f[2])});
}

namespace {

std::optional<std::string> AtFrames(std::string_view option, std::string_view text, const char* what) {
    if (text.find('@') == std::string_view::npos) return std::nullopt;
    return Prefix(option, text) + "values at frames (VALUE@FRAME) are for the effect only (tarnwick effect); the "
                                  "filter takes one " + what;
}

}  // namespace

Parsed<Rgb8> ParseFilterKey(std::string_view option, std::string_view text) {
    if (auto refused = AtFrames(option, text, "key colour")) return Parsed<Rgb8>::Fail(*refused);
    return ParseKeyColor(option, text);
}

Parsed<Rgb8> ParseFilterThreshold(std::string_view option, std::string_view text) {
    if (auto refused = AtFrames(option, text, "threshold")) return Parsed<Rgb8>::Fail(*refused);
    return ParseThreshold(option, text);
}

Parsed<Rgb8> ParseThreshold(std::string_view option, std::string_view text) {
    if (text.find(',') == std::string_view::npos) {
        const auto v = WholeNumber(text);
        if (!v)
            return Parsed<Rgb8>::Fail(Prefix(option, text) +
                                      "expected T or R,G,B (whole numbers 0..255)");
        if (*v < 0 || *v > 255)
            return Parsed<Rgb8>::Fail(Prefix(option, text) + std::to_string(*v) +
                                      " is outside 0..255");
        const int t = static_cast<int>(*v);
        return Parsed<Rgb8>::Ok({t, t, t});
    }
    return ThreeBytes(option, text, "0..255");
}

float UnitForByte(int b) {
    float f = static_cast<float>(b) / 255.0f;
    // Round-to-nearest may land just below b / 255; the pass truncates, so step up until both
    // a float and a double product reach b.
    while (static_cast<int>(static_cast<double>(f) * 255.0) < b || static_cast<int>(f * 255.0f) < b)
        f = std::nextafter(f, 2.0f);
    return f;
}

Parsed<RgbUnit> ParseUnitColor(std::string_view option, std::string_view text) {
    const auto c = ParseColorNotation(option, text);
    if (!c) return Parsed<RgbUnit>::Fail(c.error);
    if (c.value->unit) return Parsed<RgbUnit>::Ok(c.value->fractions);
    const Rgb8& b = c.value->bytes;
    const std::string_view t = Trim(text);
    const bool wasUnit = t.front() != '#' && std::all_of(b.begin(), b.end(), [](int v) { return v <= 1; }) &&
                         std::any_of(b.begin(), b.end(), [](int v) { return v == 1; });
    if (wasUnit) {
        // Before --color took the same notations as --key, R,G,B here was 0..1: say both readings
        // rather than key on a near-black colour.
        char full[8], bytes[8];
        std::snprintf(full, sizeof full, "#%02x%02x%02x", b[0] * 255, b[1] * 255, b[2] * 255);
        std::snprintf(bytes, sizeof bytes, "#%02x%02x%02x", b[0], b[1], b[2]);
        return Parsed<RgbUnit>::Fail(Prefix(option, text) + "R,G,B is on the 0..255 scale, as --key takes it; for 0..1 "
                                     "values write " + std::string(t) + "f (or " + std::to_string(b[0] * 255) + "," +
                                     std::to_string(b[1] * 255) + "," + std::to_string(b[2] * 255) + ", or " + full +
                                     "), and for the bytes " + std::string(t) + " write " + bytes);
    }
    return Parsed<RgbUnit>::Ok({UnitForByte(b[0]), UnitForByte(b[1]), UnitForByte(b[2])});
}

Parsed<PixelPos> ParsePixel(std::string_view option, std::string_view text) {
    const auto parts = Split(text, ',');
    if (parts.size() != 2) return Parsed<PixelPos>::Fail(Prefix(option, text) + "expected X,Y");
    const auto x = WholeNumber(parts[0]), y = WholeNumber(parts[1]);
    if (!x || !y) return Parsed<PixelPos>::Fail(Prefix(option, text) + "X and Y must be whole numbers");
    if (*x < 0 || *y < 0 || *x > 65534 || *y > 65534)
        return Parsed<PixelPos>::Fail(Prefix(option, text) + "X and Y must lie within 0..65534");
    return Parsed<PixelPos>::Ok({static_cast<int>(*x), static_cast<int>(*y)});
}

Parsed<std::vector<long long>> ParseFrameRange(std::string_view option, std::string_view text) {
    using R = Parsed<std::vector<long long>>;
    if (Trim(text).empty()) return R::Fail(Prefix(option, text) + "no frames given (for example 1-240)");
    std::vector<long long> frames;
    std::set<long long> seen;
    for (std::string_view item : Split(text, ',')) {
        item = Trim(item);
        long long first = 0, last = 0, step = 1;
        std::string_view range = item;
        if (const auto x = item.find('x'); x != std::string_view::npos) {
            const auto s = WholeNumber(item.substr(x + 1));
            if (!s || *s < 1 || *s > kMaxFrame)
                return R::Fail(Prefix(option, text) + "step in " + Quote(item) + " must be a whole number >= 1");
            step = *s;
            range = item.substr(0, x);
        }
        const auto dash = range.find('-', 1);
        const auto a = WholeNumber(range.substr(0, dash));
        const auto b = dash == std::string_view::npos ? a : WholeNumber(range.substr(dash + 1));
        if (!a || !b)
            return R::Fail(Prefix(option, text) + Quote(item) + " is not a frame or a range A-B");
        first = *a;
        last = *b;
        if (first < 0 || last < 0 || first > kMaxFrame || last > kMaxFrame)
            return R::Fail(Prefix(option, text) + "frames must lie within 0.." + std::to_string(kMaxFrame));
        if (first > last)
            return R::Fail(Prefix(option, text) + "range " + Quote(item) + " runs backwards");
        for (long long f = first; f <= last; f += step) {
            if (seen.insert(f).second) frames.push_back(f);
            if (frames.size() > kMaxFrameCount)
                return R::Fail(Prefix(option, text) + "more than " + std::to_string(kMaxFrameCount) + " frames");
        }
    }
    return R::Ok(std::move(frames));
}

Parsed<AtFrame> SplitAtFrame(std::string_view option, std::string_view text) {
    const auto at = text.rfind('@');
    if (at == std::string_view::npos) return Parsed<AtFrame>::Ok({std::string(text), std::nullopt});
    const auto f = WholeNumber(text.substr(at + 1));
    if (!f || *f < 0 || *f > kMaxFrame)
        return Parsed<AtFrame>::Fail(Prefix(option, text) + "the frame after '@' must be a whole number 0.." +
                                     std::to_string(kMaxFrame));
    return Parsed<AtFrame>::Ok({std::string(text.substr(0, at)), *f});
}

const std::vector<std::string>& DepthNames() {
    static const std::vector<std::string> names{"8", "16", "half", "float"};
    return names;
}

Parsed<Depth> ParseDepth(std::string_view option, std::string_view text) {
    static constexpr Depth kDepths[] = {Depth::U8, Depth::U16, Depth::Half, Depth::Float};
    const std::string_view t = Trim(text);
    const auto& names = DepthNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (t == names[i]) return Parsed<Depth>::Ok(kDepths[i]);
    return Parsed<Depth>::Fail(Prefix(option, text) + "expected 8, 16, half or float");
}

Parsed<FrameRate> ParseFrameRate(std::string_view option, std::string_view given) {
    const std::string text(given);
    auto fail = [&] {
        return Parsed<FrameRate>::Fail(std::string(option) + " " + text +
                                       ": not a frame rate (for example 24, 25, 30000/1001 or 29.97)");
    };
    FrameRate rate;
    if (const auto slash = text.find('/'); slash != std::string::npos) {
        auto n = ParseInteger(option, text.substr(0, slash), 1, 1000000);
        auto d = ParseInteger(option, text.substr(slash + 1), 1, 1000000);
        if (!n || !d) return fail();
        rate = {int(*n.value), int(*d.value)};
        if (double(rate.num) / rate.den > 1000) return fail();
        return Parsed<FrameRate>::Ok(rate);
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(v > 0) || v > 1000) return fail();
    for (double ntsc : {23.976, 29.97, 47.952, 59.94, 119.88})
        if (std::fabs(v - ntsc) < 0.0051) return Parsed<FrameRate>::Ok({int(std::lround(ntsc * 1.001)) * 1000, 1001});
    rate = {int(std::lround(v * 1000)), 1000};
    const int g = std::gcd(rate.num, rate.den);
    return Parsed<FrameRate>::Ok({rate.num / g, rate.den / g});
}

Parsed<int> ParseJobs(std::string_view option, std::string_view text) {
    const auto v = ParseInteger(option, text, 1, 4096);
    if (!v) return Parsed<int>::Fail(v.error);
    return Parsed<int>::Ok(static_cast<int>(*v.value));
}

const std::vector<std::string>& CompressionMethods() {
    static const std::vector<std::string> methods{"none", "zip", "zips", "rle", "piz", "pxr24", "b44",
                                                  "b44a", "dwaa", "dwab", "lzw", "packbits", "jpeg"};
    return methods;
}

Parsed<Compression> ParseCompression(std::string_view option, std::string_view text) {
    const auto& methods = CompressionMethods();
    const std::string_view t = Trim(text);
    if (t.empty()) return Parsed<Compression>::Fail(Prefix(option, text) + "no compression given");
    Compression c;
    std::string_view levelText;
    if (const auto colon = t.find(':'); colon != std::string_view::npos) {
        c.name = std::string(t.substr(0, colon));
        levelText = t.substr(colon + 1);
        if (levelText.empty()) return Parsed<Compression>::Fail(Prefix(option, text) + "no level after ':'");
    } else if (WholeNumber(t)) {
        levelText = t;
    } else {
        c.name = std::string(t);
    }
    if (!c.name.empty() && std::find(methods.begin(), methods.end(), c.name) == methods.end()) {
        std::string list;
        for (const auto& m : methods) list += (list.empty() ? "" : ", ") + m;
        return Parsed<Compression>::Fail(Prefix(option, text) + "unknown method \"" + c.name + "\" (" + list + ")");
    }
    if (!levelText.empty()) {
        const auto level = WholeNumber(levelText);
        if (!level || *level < 0 || *level > 100)
            return Parsed<Compression>::Fail(Prefix(option, text) + "level must be a whole number 0..100");
        c.level = static_cast<int>(*level);
    }
    return Parsed<Compression>::Ok(c);
}

}  // namespace tarnwick_engine
