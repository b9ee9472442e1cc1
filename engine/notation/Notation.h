// Parsers for the values of the command line's options. Each is a pure function of its text:
// it answers the value, or an error message that names the option and says what is wrong.
// They take untrusted text and never throw.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick_engine {

template <class T>
struct Parsed {
    std::optional<T> value;
    std::string error;  // set exactly when value is empty

    static Parsed Ok(T v) { return {std::move(v), {}}; }
    static Parsed Fail(std::string message) { return {std::nullopt, std::move(message)}; }
    explicit operator bool() const { return value.has_value(); }
};

using Rgb8 = std::array<int, 3>;       // 0..255 per channel
using RgbUnit = std::array<float, 3>;  // the effect's colour, as its block stores it

// A whole number within [low, high]: "12", "+3", "-4" (when low allows), no fractions or junk.
Parsed<long long> ParseInteger(std::string_view option, std::string_view text, long long low,
                               long long high);

// A colour in the notations --key and --color both take: "R,G,B" whole numbers 0..255,
// "#RRGGBB", or "R,G,Bf", numbers 0..1 with the suffix f ("0,0.5,1f"). Mistakes are answered
// with the notation that was probably meant.
struct ColorNotation {
    bool unit = false;  // the 0..1 notation: `fractions` holds it; otherwise `bytes` does
    Rgb8 bytes{};
    RgbUnit fractions{};
};
Parsed<ColorNotation> ParseColorNotation(std::string_view option, std::string_view text);

// A key colour as the filter's dialog takes it, bytes 0..255, in any colour notation; a 0..1
// value becomes its value x 255 truncated, the byte the effect reads for it.
Parsed<Rgb8> ParseKeyColor(std::string_view option, std::string_view text);

// Thresholds on the 0..255 scale: "T" (all three channels) or "R,G,B".
Parsed<Rgb8> ParseThreshold(std::string_view option, std::string_view text);

// The filter's key colour and thresholds: one value each, as ParseKeyColor and ParseThreshold
// read them; values at frames ("VALUE@FRAME") are the effect's, and refused so.
Parsed<Rgb8> ParseFilterKey(std::string_view option, std::string_view text);
Parsed<Rgb8> ParseFilterThreshold(std::string_view option, std::string_view text);

// The effect's colour, as its block stores it, in any colour notation: 0..1 values as given;
// bytes ("R,G,B" or "#RRGGBB") as the floats whose key the pass reads back as exactly those
// bytes. "0,0,1" and the like, which once meant 0..1 here, are refused with both readings.
Parsed<RgbUnit> ParseUnitColor(std::string_view option, std::string_view text);

// The float the effect stores for key byte b: the smallest float f with trunc(f * 255.0) == b.
float UnitForByte(int b);

// A pixel position "X,Y", both >= 0.
struct PixelPos {
    int x = 0;
    int y = 0;
    bool operator==(const PixelPos&) const = default;
};
Parsed<PixelPos> ParsePixel(std::string_view option, std::string_view text);

// Frames: comma-separated items "N", "A-B" or "A-BxS" (step S), A <= B, 0 <= frames <=
// kMaxFrame; at most kMaxFrameCount frames in all. Answers the frames in the order given,
// each once.
inline constexpr long long kMaxFrame = 99999999;
inline constexpr std::size_t kMaxFrameCount = 1000000;
Parsed<std::vector<long long>> ParseFrameRange(std::string_view option, std::string_view text);

// An animated value "VALUE@FRAME" or a plain "VALUE" (frame empty).
struct AtFrame {
    std::string value;
    std::optional<long long> frame;
};
Parsed<AtFrame> SplitAtFrame(std::string_view option, std::string_view text);

// Output sample depth: "8", "16", "half", "float".
enum class Depth { U8, U16, Half, Float };
Parsed<Depth> ParseDepth(std::string_view option, std::string_view text);
// What --depth takes, in Depth's order.
const std::vector<std::string>& DepthNames();

// A frame rate: "24", "25", "30000/1001", "23.976" (the NTSC rates as their exact fractions),
// above 0 and at most 1000.
struct FrameRate {
    int num = 24, den = 1;
    bool operator==(const FrameRate&) const = default;
};
Parsed<FrameRate> ParseFrameRate(std::string_view option, std::string_view text);

// "-j N": 1..4096.
Parsed<int> ParseJobs(std::string_view option, std::string_view text);

// Output compression: "NAME", "NAME:LEVEL" or "LEVEL" (the format's own method at that level).
struct Compression {
    std::string name;          // empty: the output format's default method
    std::optional<int> level;  // empty: the method's fast default
    bool operator==(const Compression&) const = default;
};
Parsed<Compression> ParseCompression(std::string_view option, std::string_view text);
// The methods --compression names (each output format takes some of them).
const std::vector<std::string>& CompressionMethods();

}  // namespace tarnwick_engine
