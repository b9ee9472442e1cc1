// The command-line tool's readers of option values: colours, thresholds, frame ranges, frame
// patterns and the rest, each given any text.
//
// Input: the first byte picks the reader, the rest is the option's text.
//
// Checked: every reader answers a value or a message that names the option, never both; what it
// accepts is within the range the option promises and reads back the same when written out the
// way a user would; frame ranges hold each frame once, within bounds; a frame pattern gives each
// frame its own file name.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "notation/FramePattern.h"
#include "notation/Notation.h"

namespace {

using namespace tarnwick_engine;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

constexpr std::string_view kOption = "--opt";

template <class T>
void CheckAnswer(const Parsed<T>& p) {
    if (p.value.has_value() == !p.error.empty()) Fail("a value and a message, or neither");
    if (!p.value && p.error.rfind(kOption, 0) != 0) Fail("a message that does not name the option");
}

std::string Join(const std::array<int, 3>& v) {
    return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]);
}

void CheckBytes(const Parsed<Rgb8>& p, Parsed<Rgb8> (*parse)(std::string_view, std::string_view)) {
    CheckAnswer(p);
    if (!p) return;
    for (int c : *p.value)
        if (c < 0 || c > 255) Fail("a channel outside 0..255");
    const auto again = parse(kOption, Join(*p.value));
    if (!again || *again.value != *p.value) Fail("R,G,B does not read back");
}

void Integer(std::string_view text) {
    const auto p = ParseInteger(kOption, text, -1000, 1000);
    CheckAnswer(p);
    if (!p) return;
    if (*p.value < -1000 || *p.value > 1000) Fail("an integer outside its range");
    // Whole numbers only: an optional sign, then digits, maybe blanks around.
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    if (t.empty()) Fail("an integer without digits");
    for (char c : t)
        if (c < '0' || c > '9') Fail("an integer with something other than digits");
}

void UnitColor(std::string_view text) {
    const auto p = ParseUnitColor(kOption, text);
    CheckAnswer(p);
    if (!p) return;
    for (float c : *p.value)
        if (!std::isfinite(c) || c < 0.0f || c > 1.0f) Fail("a unit colour outside 0..1");
}

void FrameRange(std::string_view text) {
    const auto p = ParseFrameRange(kOption, text);
    CheckAnswer(p);
    if (!p) return;
    if (p.value->empty()) Fail("a range without frames");
    if (p.value->size() > kMaxFrameCount) Fail("too many frames");
    std::set<long long> seen;
    for (long long f : *p.value) {
        if (f < 0 || f > kMaxFrame) Fail("a frame out of bounds");
        if (!seen.insert(f).second) Fail("a frame given twice");
    }
}

void Pattern(std::string_view text) {
    const auto p = ParseFramePattern(kOption, text);
    CheckAnswer(p);
    if (!p) return;
    const FramePattern& fp = *p.value;
    if (!fp.isSequence) {
        if (fp.FileFor(7) != fp.literal) Fail("a single file named differently per frame");
        return;
    }
    if (fp.width < 0 || fp.width > 12) Fail("a padding width out of bounds");
    std::set<std::string> names;
    for (long long f : {0LL, 1LL, 9LL, 10LL, 99LL, 12345LL, kMaxFrame}) {
        const std::string name = fp.FileFor(f);
        if (name.rfind(fp.prefix, 0) != 0) Fail("a frame's file lost the prefix");
        if (!names.insert(name).second) Fail("two frames share a file");
    }
}

void KeyFrame(std::string_view text) {
    const auto p = SplitAtFrame(kOption, text);
    CheckAnswer(p);
    if (p && p.value->frame && (*p.value->frame < 0 || *p.value->frame > kMaxFrame))
        Fail("a key frame out of bounds");
}

void Pixel(std::string_view text) {
    const auto p = ParsePixel(kOption, text);
    CheckAnswer(p);
    if (p && (p.value->x < 0 || p.value->y < 0 || p.value->x > 65534 || p.value->y > 65534))
        Fail("a pixel position out of bounds");
}

void Jobs(std::string_view text) {
    const auto p = ParseJobs(kOption, text);
    CheckAnswer(p);
    if (p && (*p.value < 1 || *p.value > 4096)) Fail("a job count out of bounds");
}

void CompressionOption(std::string_view text) {
    const auto p = ParseCompression(kOption, text);
    CheckAnswer(p);
    if (p && p.value->level && (*p.value->level < 0 || *p.value->level > 100))
        Fail("a compression level out of bounds");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every key byte the effect can be given as #RRGGBB comes back from the pass as that byte.
    for (int b = 0; b <= 255; ++b) {
        const float f = UnitForByte(b);
        if (static_cast<int>(static_cast<double>(f) * 255.0) != b ||
            static_cast<int>(f * 255.0f) != b)
            Fail("UnitForByte does not give back its byte");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t which = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (which % 11) {
    case 0: CheckBytes(ParseKeyColor(kOption, text), &ParseKeyColor); break;
    case 1: CheckBytes(ParseThreshold(kOption, text), &ParseThreshold); break;
    case 2: UnitColor(text); break;
    case 3: FrameRange(text); break;
    case 4: Pattern(text); break;
    case 5: Integer(text); break;
    case 6: KeyFrame(text); break;
    case 7: Pixel(text); break;
    case 8: Jobs(text); break;
    case 9: CheckAnswer(ParseDepth(kOption, text)); break;
    case 10: CompressionOption(text); break;
    }
    return 0;
}
