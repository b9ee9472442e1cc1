// The scene file's JSON form: parsing with precise errors, checking, and writing.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "params/HostParamBlock.h"
#include "tarnhost/SceneDocument.h"
#include "tarnhost/Time.h"
#include "util/HexText.h"

namespace tarnhost {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Deeper nesting than any scene needs is refused before parsing, so hostile input cannot
// exhaust the stack anywhere below.
constexpr int kMaxDepth = 64;

// Thrown by Fail and turned back into plain text by ParseSceneDocument and CheckSceneDocument. It
// does not derive from std::exception, so a catch of std::exception does not see it and each entry
// point that can reach Fail needs a handler of its own.
struct SceneError {
    std::string message;
};

// Joins place and problem into one line, as in "objects[2].id: expected an integer, found null".
// An empty place leaves only the problem, which suits errors that belong to the file as a whole.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw SceneError{where.empty() ? what : where + ": " + what};
}

// Builds the path shown in error messages: Member("objects[2]", "id") gives "objects[2].id", while
// at the root, where the path is empty, the name stands alone.
std::string Member(const std::string& path, const char* name) {
    return path.empty() ? name : path + "." + name;
}

std::string Item(const std::string& path, std::size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

const char* TypeName(const json& j) {
    switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::number_float: return "a fractional number";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    default: return "something else";
    }
}

[[noreturn]] void WrongType(const std::string& path, const char* expected, const json& j) {
    Fail(path, std::string("expected ") + expected + ", found " + TypeName(j));
}

// The result refers into `object`, so it lives only as long as the parsed tree does. A member that
// is present but null counts as found; the type check the caller makes next is what refuses it.
const json& Required(const json& object, const std::string& path, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) Fail(path, std::string("missing member \"") + name + "\"");
    return *it;
}

const json& ObjectAt(const json& j, const std::string& path) {
    if (!j.is_object()) WrongType(path, "an object", j);
    return j;
}

const json& ArrayAt(const json& j, const std::string& path) {
    if (!j.is_array()) WrongType(path, "an array", j);
    return j;
}

// The JSON library keeps non-negative integers as unsigned and negative ones as signed, so the two
// are compared separately. 18446744073709551615 is thus refused as too large instead of wrapping
// to -1. `high` must not be negative.
long long IntegerIn(const json& j, const std::string& path, long long low, long long high) {
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        // The lower bound is compared only when positive. Cast to unsigned, a low of INT32_MIN
        // would become a huge number and every valid value would fail; with low at zero or below,
        // an unsigned value cannot be too small anyway.
        if (v > static_cast<std::uint64_t>(high) || (low > 0 && v < static_cast<std::uint64_t>(low)))
            Fail(path, std::to_string(v) + " is out of range " + std::to_string(low) + ".." + std::to_string(high));
        return static_cast<long long>(v);
    }
    // A number written as 1.0 is stored as floating point and is refused here even though its
    // value is whole.
    if (!j.is_number_integer()) WrongType(path, "an integer", j);
    const auto v = j.get<std::int64_t>();
    if (v < low || v > high)
        Fail(path, std::to_string(v) + " is out of range " + std::to_string(low) + ".." + std::to_string(high));
    return v;
}

float FloatAt(const json& j, const std::string& path) {
    if (!j.is_number()) WrongType(path, "a number", j);
    const double v = j.get<double>();
    // Tested before the cast, because converting a double outside float's range is undefined. 1e39
    // is refused, since FLT_MAX is about 3.4e38. Written as a negated "in range" test, so that
    // NaN, for which both comparisons are false, fails too.
    if (!(v >= -FLT_MAX && v <= FLT_MAX)) Fail(path, "number does not fit a float");
    return static_cast<float>(v);
}

bool BoolAt(const json& j, const std::string& path) {
    if (!j.is_boolean()) WrongType(path, "true or false", j);
    return j.get<bool>();
}

const std::string& StringAt(const json& j, const std::string& path) {
    if (!j.is_string()) WrongType(path, "a string", j);
    return j.get_ref<const std::string&>();
}

// Takes "0x" and one to eight digits, hence a length of 3 to 10, so the shifts below can never
// push a digit out of the 32 bits. Leading zeros may be left off.
DWORD HexWord(const json& j, const std::string& path) {
    const std::string& s = StringAt(j, path);
    if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
        Fail(path, "expected a 32-bit hexadecimal word such as \"0x64e53c27\", found \"" + s + "\"");
    DWORD v = 0;
    for (std::size_t i = 2; i < s.size(); ++i) {
        const int d = HexDigit(s[i]);
        if (d < 0) Fail(path, "\"" + s + "\" is not hexadecimal");
        // Each digit moves the earlier ones up four bits: for "0x1f" v goes 0, 1, then (1 << 4) |
        // 15 = 31.
        v = (v << 4) | static_cast<DWORD>(d);
    }
    return v;
}

// Two digits make one byte, high half first, with no prefix or separators: "0aff" gives 0x0a,
// 0xff. An empty string gives no bytes and is valid. HexData writes the same form.
std::vector<std::uint8_t> HexBytes(const json& j, const std::string& path) {
    const std::string& s = StringAt(j, path);
    if (s.size() % 2 != 0) Fail(path, "hexadecimal data has an odd number of digits");
    std::vector<std::uint8_t> bytes(s.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = HexDigit(s[2 * i]);
        const int lo = HexDigit(s[2 * i + 1]);
        // The position reported is that of the first bad digit, counted from zero: in "0a0g" the
        // pair i = 1 has a good high digit and a bad low one, so the message names digit 3.
        if (hi < 0 || lo < 0) Fail(path, "data is not hexadecimal at digit " + std::to_string(2 * i + (hi < 0 ? 0 : 1)));
        bytes[i] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    return bytes;
}

// Counts open brackets in the raw text without building anything and without recursion. It does
// not check that brackets match; the parser that runs afterwards does. The limit also bounds the
// recursion of ChunksAt for parsed files.
void CheckDepth(std::string_view bytes) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            // Brackets inside strings must not count, so the end of a string has to be found
            // exactly. In "a\"[" the backslash marks the next quote as escaped, the string stays
            // open and the bracket is skipped. After a double backslash the flag is clear again,
            // so a following quote does close the string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 64th open level is still accepted; the bracket that would open the 65th throws.
            if (++depth > kMaxDepth)
                Fail("", "nesting deeper than " + std::to_string(kMaxDepth) + " levels at byte " + std::to_string(i));
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// ---- Reading --------------------------------------------------------------------------------

ParamType ParamTypeAt(const json& j, const std::string& path) {
    const std::string& s = StringAt(j, path);
    if (s == "int") return TYPE_INT;
    if (s == "float") return TYPE_FLOAT;
    if (s == "color") return TYPE_RGBA;
    Fail(path, "unknown parameter type \"" + s + "\" (expected \"int\", \"float\" or \"color\")");
}

// The parameter's declared type decides how the JSON is read, not the other way round: 3 is fine
// for both "int" and "float", but 3.0 is refused for "int". The alternative stored in the result
// therefore matches `type`, which Check later insists on.
ParamValue ParamValueAt(const json& j, const std::string& path, ParamType type) {
    switch (type) {
    case TYPE_INT:
        return static_cast<int>(IntegerIn(j, path, INT32_MIN, INT32_MAX));
    case TYPE_FLOAT:
        return FloatAt(j, path);
    case TYPE_RGBA: {
        if (!j.is_array() || j.size() != 3) Fail(path, "expected a colour [r, g, b], found " + std::string(TypeName(j)) +
                                                 (j.is_array() ? " of " + std::to_string(j.size()) + " items" : ""));
        return Color(FloatAt(j[0], Item(path, 0)), FloatAt(j[1], Item(path, 1)), FloatAt(j[2], Item(path, 2)));
    }
    }
    Fail(path, "unknown parameter type");
}

// Calls itself for nested chunks and extends the path at each level, giving places such as
// "objects[0].state[1].chunks[0].id". Both "data" and "chunks" may be missing and then stay empty;
// one chunk may also have both.
std::vector<SceneChunk> ChunksAt(const json& j, const std::string& path) {
    std::vector<SceneChunk> chunks;
    ArrayAt(j, path);
    for (std::size_t i = 0; i < j.size(); ++i) {
        const std::string at = Item(path, i);
        const json& c = ObjectAt(j[i], at);
        SceneChunk chunk;
        // The range check comes first, so the cast to 16 bits loses nothing: 65536 is an error
        // here and does not turn into id 0.
        chunk.id = static_cast<WORD>(IntegerIn(Required(c, at, "id"), Member(at, "id"), 0, 0xFFFF));
        if (auto d = c.find("data"); d != c.end()) chunk.data = HexBytes(*d, Member(at, "data"));
        if (auto sub = c.find("chunks"); sub != c.end()) chunk.chunks = ChunksAt(*sub, Member(at, "chunks"));
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// Only the two class ids are required. A missing "className", "state" or "refs" leaves that field
// empty. Whether the super class is an accepted one and the references lead anywhere is left to
// Check, which sees the whole document.
SceneEffect EffectAt(const json& o, const std::string& path) {
    SceneEffect e;
    if (auto n = o.find("className"); n != o.end()) e.className = StringAt(*n, Member(path, "className"));
    e.superClassId = static_cast<SClass_ID>(IntegerIn(Required(o, path, "superClassId"), Member(path, "superClassId"), 0, UINT32_MAX));
    const std::string idPath = Member(path, "classId");
    const json& id = ArrayAt(Required(o, path, "classId"), idPath);
    if (id.size() != 2) Fail(idPath, "expected two words, found " + std::to_string(id.size()));
    e.classId = Class_ID(HexWord(id[0], Item(idPath, 0)), HexWord(id[1], Item(idPath, 1)));
    if (auto s = o.find("state"); s != o.end()) e.state = ChunksAt(*s, Member(path, "state"));
    const std::string refsPath = Member(path, "refs");
    if (auto r = o.find("refs"); r != o.end()) {
        ArrayAt(*r, refsPath);
        for (std::size_t i = 0; i < r->size(); ++i) {
            const json& ref = (*r)[i];
            // A null is kept as an empty slot, because the position in the list is the reference
            // number: [null, 4] means reference 0 is unset and reference 1 is object 4. Dropping
            // the null would move object 4 to reference 0.
            if (ref.is_null()) e.refs.push_back(std::nullopt);
            else e.refs.push_back(static_cast<std::size_t>(IntegerIn(ref, Item(refsPath, i), 0, INT32_MAX)));
        }
    }
    return e;
}

// A parameter holds either "keys" or "value", chosen by "animatable". Having the other member is
// an error and is not ignored, so a file cannot carry data that would silently vanish at load. The
// type is read before the values because ParamValueAt needs it.
SceneBlock BlockAt(const json& o, const std::string& path) {
    SceneBlock b;
    b.version = static_cast<DWORD>(IntegerIn(Required(o, path, "version"), Member(path, "version"), 0, UINT32_MAX));
    const std::string paramsPath = Member(path, "params");
    const json& params = ArrayAt(Required(o, path, "params"), paramsPath);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string at = Item(paramsPath, i);
        const json& p = ObjectAt(params[i], at);
        SceneParam sp;
        sp.info.id = static_cast<DWORD>(IntegerIn(Required(p, at, "id"), Member(at, "id"), 0, UINT32_MAX));
        sp.info.type = ParamTypeAt(Required(p, at, "type"), Member(at, "type"));
        sp.info.animatable = BoolAt(Required(p, at, "animatable"), Member(at, "animatable"));
        // An animatable parameter has no "value" in the file, yet Check requires each parameter's
        // value to hold its declared type. The zero of that type fills the field; for the others
        // it is overwritten below.
        sp.value = ZeroOf(sp.info.type);
        if (sp.info.animatable) {
            if (p.contains("value")) Fail(Member(at, "value"), "an animatable parameter has \"keys\", not a \"value\"");
            const std::string keysPath = Member(at, "keys");
            const json& keys = ArrayAt(Required(p, at, "keys"), keysPath);
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const std::string kat = Item(keysPath, k);
                const json& key = ObjectAt(keys[k], kat);
                const auto time = static_cast<TimeValue>(IntegerIn(Required(key, kat, "time"), Member(kat, "time"), INT32_MIN, INT32_MAX));
                sp.keys.push_back({time, ParamValueAt(Required(key, kat, "value"), Member(kat, "value"), sp.info.type)});
            }
        } else {
            if (p.contains("keys")) Fail(Member(at, "keys"), "a parameter that is not animatable has a \"value\", not \"keys\"");
            sp.value = ParamValueAt(Required(p, at, "value"), Member(at, "value"), sp.info.type);
        }
        b.params.push_back(std::move(sp));
    }
    return b;
}

// Format name, version and tick rate are settled before any object is read, so a file of another
// kind or a newer version gets a message saying so and not a complaint about some member deep
// inside.
SceneDocument DocumentAt(const json& root) {
    ObjectAt(root, "the file");
    auto format = root.find("format");
    if (format == root.end() || !format->is_string() || format->get_ref<const std::string&>() != kSceneFormatName)
        Fail("", std::string("not a Tarnwick scene file (\"format\" must be \"") + kSceneFormatName + "\")");
    const long long version = IntegerIn(Required(root, "", "version"), "version", 1, INT32_MAX);
    // Versions from 1 up to kSceneFormatVersion are accepted and read by the same code, so raising
    // that constant means this reader must still understand the older layouts.
    if (version > kSceneFormatVersion)
        Fail("version", "the file has format version " + std::to_string(version) + ", this Tarnwick reads version " +
                            std::to_string(kSceneFormatVersion) + " (use a newer Tarnwick)");
    const long long ticks = IntegerIn(Required(root, "", "ticksPerFrame"), "ticksPerFrame", 1, INT32_MAX);
    // Key times are stored in ticks and are not rescaled on reading. With a different tick rate
    // the same numbers would mean other moments, so the file is refused.
    if (ticks != kTicksPerFrame)
        Fail("ticksPerFrame", "the file counts " + std::to_string(ticks) + " ticks per frame, this Tarnwick " +
                                  std::to_string(kTicksPerFrame));

    SceneDocument doc;
    const json& objects = ArrayAt(Required(root, "", "objects"), "objects");
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string at = Item("objects", i);
        const json& o = ObjectAt(objects[i], at);
        const std::string& kind = StringAt(Required(o, at, "kind"), Member(at, "kind"));
        if (kind == "effect") doc.objects.emplace_back(EffectAt(o, at));
        else if (kind == "paramBlock") doc.objects.emplace_back(BlockAt(o, at));
        else Fail(Member(at, "kind"), "unknown object kind \"" + kind + "\" (expected \"effect\" or \"paramBlock\")");
    }
    const json& effects = ArrayAt(Required(root, "", "effects"), "effects");
    // Only the numeric range is checked here. That each index names an existing effect is for
    // Check to establish before anything uses it.
    for (std::size_t i = 0; i < effects.size(); ++i)
        doc.effects.push_back(static_cast<std::size_t>(IntegerIn(effects[i], Item("effects", i), 0, INT32_MAX)));
    return doc;
}

// ---- Checking -------------------------------------------------------------------------------

// JSON has no NaN or infinity: such a value would be written as null and the file would not
// load again, so it is refused before anything is written.
void CheckFinite(const ParamValue& v, const std::string& path) {
    bool finite = true;
    if (const float* f = std::get_if<float>(&v)) finite = std::isfinite(*f);
    if (const Color* c = std::get_if<Color>(&v)) finite = std::isfinite(c->r) && std::isfinite(c->g) && std::isfinite(c->b);
    if (!finite)
        Fail(path, "the value is not a finite number (NaN or infinity), which scene files cannot hold; set a finite "
                   "value and save again");
}

// Holds the rules that span the whole document, for parsed files and for documents built in memory
// alike. It throws at the first breach. The order matters: indices are proved valid first, and the
// walk at the end then uses them without bounds checks.
void Check(const SceneDocument& doc) {
    const std::size_t n = doc.objects.size();
    std::vector<bool> isSceneEffect(n, false);
    for (std::size_t i = 0; i < doc.effects.size(); ++i) {
        const std::size_t e = doc.effects[i];
        const std::string at = Item("effects", i);
        if (e >= n) Fail(at, "object " + std::to_string(e) + " does not exist (the file has " + std::to_string(n) + ")");
        if (!std::holds_alternative<SceneEffect>(doc.objects[e])) Fail(at, "object " + std::to_string(e) + " is not an effect");
        if (isSceneEffect[e]) Fail(at, "object " + std::to_string(e) + " is listed twice");
        // The table must be complete before the objects are examined, since a reference is tested
        // against all scene effects, including those listed after the effect that makes the
        // reference.
        isSceneEffect[e] = true;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::string at = Item("objects", i);
        if (const auto* e = std::get_if<SceneEffect>(&doc.objects[i])) {
            if (e->superClassId != RENDER_EFFECT_CLASS_ID)
                Fail(Member(at, "superClassId"), std::to_string(e->superClassId) + " is not the render-effect family (" +
                                                     std::to_string(RENDER_EFFECT_CLASS_ID) + ")");
            for (std::size_t r = 0; r < e->refs.size(); ++r) {
                if (!e->refs[r]) continue;
                const std::size_t t = *e->refs[r];
                const std::string rat = Item(Member(at, "refs"), r);
                if (t >= n) Fail(rat, "object " + std::to_string(t) + " does not exist (the file has " + std::to_string(n) + ")");
                if (t == i) Fail(rat, "an object cannot reference itself");
                if (isSceneEffect[t]) Fail(rat, "object " + std::to_string(t) + " is an effect of the scene and cannot be referenced");
            }
        } else {
            const auto& b = std::get<SceneBlock>(doc.objects[i]);
            std::set<DWORD> ids;
            for (std::size_t p = 0; p < b.params.size(); ++p) {
                const SceneParam& sp = b.params[p];
                const std::string pat = Item(Member(at, "params"), p);
                // insert reports false in `second` when the id is already in the set, so the later
                // of two equal ids is the one named in the message.
                if (!ids.insert(sp.info.id).second) Fail(Member(pat, "id"), "parameter id " + std::to_string(sp.info.id) + " appears twice");
                if (sp.info.type != TYPE_INT && sp.info.type != TYPE_FLOAT && sp.info.type != TYPE_RGBA)
                    Fail(Member(pat, "type"), "unknown parameter type");
                if (!HoldsType(sp.value, sp.info.type)) Fail(Member(pat, "value"), "value does not match the parameter's type");
                if (!sp.info.animatable && !sp.keys.empty()) Fail(Member(pat, "keys"), "a parameter that is not animatable has no keys");
                // The constant value of an animatable parameter is not written to the file, so
                // only its keys have to be finite.
                if (!sp.info.animatable) CheckFinite(sp.value, Member(pat, "value"));
                for (std::size_t k = 0; k < sp.keys.size(); ++k) {
                    const std::string kat = Item(Member(pat, "keys"), k);
                    if (!HoldsType(sp.keys[k].value, sp.info.type)) Fail(Member(kat, "value"), "value does not match the parameter's type");
                    CheckFinite(sp.keys[k].value, Member(kat, "value"));
                    // Times must rise strictly: 0, 160, 160 fails at the third key, as two keys at
                    // one time would leave the value there ambiguous. A single key or none passes.
                    if (k > 0 && !(sp.keys[k - 1].time < sp.keys[k].time))
                        Fail(Member(kat, "time"), "keys out of order (" + std::to_string(sp.keys[k].time) +
                                                      " does not come after " + std::to_string(sp.keys[k - 1].time) + ")");
                }
            }
        }
    }
    // Every object must be reachable from the scene's effects; anything else would be lost.
    std::vector<bool> reached(n, false);
    // Starts from the scene's effects and follows references with an explicit stack, so a long
    // chain of effects uses no call stack. Parameter blocks have no references in a document and
    // end a path.
    std::vector<std::size_t> todo(doc.effects.begin(), doc.effects.end());
    while (!todo.empty()) {
        const std::size_t i = todo.back();
        todo.pop_back();
        // An object can be on the stack more than once when several effects share it. This test
        // handles it a single time and also ends the walk when referenced effects form a cycle.
        if (reached[i]) continue;
        reached[i] = true;
        if (const auto* e = std::get_if<SceneEffect>(&doc.objects[i]))
            for (const auto& r : e->refs)
                if (r && !reached[*r]) todo.push_back(*r);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!reached[i]) Fail(Item("objects", i), "not used by any effect of the scene");
}

// ---- Writing --------------------------------------------------------------------------------

std::string HexData(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 0xF]);
    }
    return s;
}

const char* ParamTypeName(ParamType t) {
    switch (t) {
    case TYPE_INT: return "int";
    case TYPE_FLOAT: return "float";
    case TYPE_RGBA: return "color";
    }
    return "unknown";
}

// The order of the type tests does not matter, as a value holds exactly one alternative; std::get
// throws if it is none of the three. The JSON type follows the alternative, so ParamValueAt reads
// back what was put in.
ordered_json ValueJson(const ParamValue& v) {
    if (const int* i = std::get_if<int>(&v)) return *i;
    // Widening a float to double is exact, and the library prints a double with enough digits to
    // read it back unchanged, so the cast in FloatAt returns the same float. 0.1f appears in the
    // file as 0.10000000149011612.
    if (const float* f = std::get_if<float>(&v)) return static_cast<double>(*f);
    const Color& c = std::get<Color>(v);
    return ordered_json::array({static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b)});
}

ordered_json ChunksJson(const std::vector<SceneChunk>& chunks) {
    ordered_json list = ordered_json::array();
    for (const auto& c : chunks) {
        ordered_json o;
        o["id"] = c.id;
        // "data" is left out only when the chunk has sub-chunks and no bytes. A chunk with neither
        // is written with an empty "data", and ChunksAt reads each of these forms back to the same
        // chunk.
        if (!c.data.empty() || c.chunks.empty()) o["data"] = HexData(c.data);
        if (!c.chunks.empty()) o["chunks"] = ChunksJson(c.chunks);
        list.push_back(std::move(o));
    }
    return list;
}

ordered_json ObjectJson(const SceneObject& object) {
    ordered_json o;
    if (const auto* e = std::get_if<SceneEffect>(&object)) {
        o["kind"] = "effect";
        o["className"] = e->className;
        o["superClassId"] = e->superClassId;
        o["classId"] = ordered_json::array({Hex32(e->classId.PartA()), Hex32(e->classId.PartB())});
        o["state"] = ChunksJson(e->state);
        ordered_json refs = ordered_json::array();
        // An unset reference is written as null to keep the later ones at their positions,
        // matching what EffectAt expects.
        for (const auto& r : e->refs) refs.push_back(r ? ordered_json(*r) : ordered_json(nullptr));
        o["refs"] = std::move(refs);
        return o;
    }
    const auto& b = std::get<SceneBlock>(object);
    o["kind"] = "paramBlock";
    o["version"] = b.version;
    ordered_json params = ordered_json::array();
    for (const auto& p : b.params) {
        ordered_json po;
        po["id"] = p.info.id;
        po["type"] = ParamTypeName(p.info.type);
        po["animatable"] = p.info.animatable;
        if (p.info.animatable) {
            ordered_json keys = ordered_json::array();
            // In a nested initializer list the library makes an object when each entry is a pair
            // starting with a string, so this gives {"time": ..., "value": ...} and not an array
            // of arrays.
            for (const auto& k : p.keys) keys.push_back(ordered_json{{"time", k.time}, {"value", ValueJson(k.value)}});
            po["keys"] = std::move(keys);
        } else {
            po["value"] = ValueJson(p.value);
        }
        params.push_back(std::move(po));
    }
    o["params"] = std::move(params);
    return o;
}

}  // namespace

// Depth check, parse, conversion and rule check run in that order, each relying on the one before.
// The result is either a document that passed Check or the message as a string; the handlers below
// turn exceptions into that message.
SceneParseResult ParseSceneDocument(std::string_view bytes) {
    try {
        CheckDepth(bytes);
        json root;
        try {
            root = json::parse(bytes.begin(), bytes.end());
        } catch (const json::parse_error& e) {
            std::string what = e.what();
            // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." -> after the id
            if (auto cut = what.find("] "); cut != std::string::npos) what = what.substr(cut + 2);
            return "not valid JSON: " + what;
        }
        SceneDocument doc = DocumentAt(root);
        Check(doc);
        return doc;
    } catch (const SceneError& e) {
        return e.message;
    } catch (const std::bad_alloc&) {
        return std::string("out of memory while reading the scene");
    } catch (const std::exception& e) {
        return std::string("cannot read the scene: ") + e.what();
    }
}

// Runs the same rules on a document that did not come from text. No value means the document is
// acceptable. Only SceneError is caught, so running out of memory still reaches the caller as an
// exception.
std::optional<std::string> CheckSceneDocument(const SceneDocument& document) {
    try {
        Check(document);
        return std::nullopt;
    } catch (const SceneError& e) {
        return e.message;
    }
}

// Does not check the document; run CheckSceneDocument first, as SaveSceneToString does, or the
// text may not load again. Members appear in the order they are assigned because ordered_json
// keeps it. dump throws when a string, such as a class name, is not valid UTF-8.
std::string WriteSceneDocument(const SceneDocument& document) {
    ordered_json root;
    root["format"] = kSceneFormatName;
    root["version"] = kSceneFormatVersion;
    root["ticksPerFrame"] = kTicksPerFrame;
    root["effects"] = document.effects;
    ordered_json objects = ordered_json::array();
    for (const auto& o : document.objects) objects.push_back(ObjectJson(o));
    root["objects"] = std::move(objects);
    return root.dump(2) + "\n";
}

}  // namespace tarnhost
