// The scene file format on its own: what a good file parses to, every kind of damage refused
// with a message that says what and where, and writing then parsing giving the same document.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "SceneTexts.h"
#include "tarnhost/SceneDocument.h"

namespace tarnwick_test {
namespace {

using nlohmann::json;
using tarnhost::ParamKey;
using tarnhost::SceneBlock;
using tarnhost::SceneDocument;
using tarnhost::SceneEffect;

// Folds the parser's two outcomes into one string: the message on refusal, the marker "(parsed)"
// on success. The marker holds none of the fragments the tests look for, so a damaged file that is
// wrongly accepted fails the comparison and the output shows why.
std::string ErrorOf(const std::string& text) {
    auto result = tarnhost::ParseSceneDocument(text);
    if (const auto* message = std::get_if<std::string>(&result)) return *message;
    return "(parsed)";
}

TEST(SceneDocumentTest, AGoodFileParsesToItsEffectAndBlock) {
    auto result = tarnhost::ParseSceneDocument(kVersionTwoScene);
    // This has to be an ASSERT, because std::get throws when the variant holds the other
    // alternative. The streamed message is evaluated only when the assertion fails, which is when
    // the string is the one held.
    ASSERT_TRUE(std::holds_alternative<SceneDocument>(result)) << std::get<std::string>(result);
    const SceneDocument& doc = std::get<SceneDocument>(result);
    // Effects are listed as indices into objects, so {0} names the first object.
    EXPECT_EQ(doc.effects, (std::vector<std::size_t>{0}));
    ASSERT_EQ(doc.objects.size(), 2u);
    const auto& fx = std::get<SceneEffect>(doc.objects[0]);
    EXPECT_EQ(fx.className, "Tarnwick Effect");
    EXPECT_EQ(fx.superClassId, 4240u);
    EXPECT_EQ(fx.classId, Class_ID(0x64e53c27, 0x1e6118a0));
    ASSERT_EQ(fx.state.size(), 2u);
    EXPECT_EQ(fx.state[0].id, 256);
    // The chunk's data starts with its length as four little-endian bytes: 4, 0, 0, 0 is 4,
    // followed by the four letters, with no terminator.
    EXPECT_EQ(fx.state[0].data, (std::vector<std::uint8_t>{4, 0, 0, 0, 'S', 'h', 'o', 't'}));
    // A reference is also an index into objects, here the block at 1. Each entry is optional,
    // since a reference slot may be empty.
    EXPECT_EQ(fx.refs, (std::vector<std::optional<std::size_t>>{1}));
    const auto& block = std::get<SceneBlock>(doc.objects[1]);
    EXPECT_EQ(block.version, 2u);
    ASSERT_EQ(block.params.size(), 7u);
    EXPECT_EQ(block.params[0].info, (tarnhost::ParamInfo{TYPE_RGBA, true, 0}));
    EXPECT_EQ(block.params[0].keys,
              (std::vector<ParamKey>{{0, Color(0, 0, 1)}, {1600, Color(0, 1, 1)}}));
    EXPECT_EQ(block.params[4].info, (tarnhost::ParamInfo{TYPE_INT, false, 4}));
    // This parameter is not animatable, so it carries a value instead of keys.
    EXPECT_EQ(block.params[4].value, tarnhost::ParamValue(0));
}

TEST(SceneDocumentTest, WritingAndParsingAgainGivesTheSameDocument) {
    auto first = tarnhost::ParseSceneDocument(kVersionTwoScene);
    ASSERT_TRUE(std::holds_alternative<SceneDocument>(first));
    // Works on a copy, which the lines below extend with values that are hard to write but still
    // legal. The parse of the result would refuse it if one of them broke a rule of the format.
    SceneDocument doc = std::get<SceneDocument>(first);
    // Values that do not print short: they must come back bit for bit.
    auto& block = std::get<SceneBlock>(doc.objects[1]);
    // 0.1f and a third have no exact short decimal, and 3.4e38f lies just under the largest float.
    // Time 3200 keeps the keys ascending after 0 and 1600.
    block.params[0].keys.push_back({3200, Color(0.1f, 1.0f / 3.0f, 3.4e38f)});
    // Both ends of the 32-bit range appear as time and as value. The times still rise strictly,
    // which the format demands.
    block.params[1].keys = {{INT32_MIN, INT32_MIN}, {0, 2}, {INT32_MAX, INT32_MAX}};
    // Id 99 is free in this block; a repeated id would be refused. As floats, -0.0f and 0.0f
    // compare equal, so a sign lost in parsing is something the text comparison at the end can
    // show where a comparison of values would not.
    block.params.push_back({{TYPE_FLOAT, true, 99}, 0.0f, {{5, 1e-30f}, {6, -0.0f}}});
    auto& fx = std::get<SceneEffect>(doc.objects[0]);
    // A chunk is an id, its bytes and its nested chunks. Chunk 7 has no bytes and two children: 8
    // with two bytes, and 9, which has none but holds chunk 10. This covers empty data, empty
    // child lists and three levels of nesting.
    fx.state.push_back({7, {}, {{8, {1, 2}, {}}, {9, {}, {{10, {0xFF}, {}}}}}});
    // An empty reference slot must come back as an entry of its own. Dropping it would shift the
    // slots that follow.
    fx.refs.push_back(std::nullopt);

    const std::string text = tarnhost::WriteSceneDocument(doc);
    auto again = tarnhost::ParseSceneDocument(text);
    ASSERT_TRUE(std::holds_alternative<SceneDocument>(again)) << std::get<std::string>(again) << "\n" << text;
    EXPECT_EQ(std::get<SceneDocument>(again), doc);
    // Writing the parsed document again must give the same characters, so the output depends on
    // the document alone and repeated saves do not drift.
    EXPECT_EQ(tarnhost::WriteSceneDocument(std::get<SceneDocument>(again)), text);
}

// One way to spoil the good scene: a name for the test output, the edit to make, and the part of
// the error that must appear.
struct Damage {
    const char* what;
    std::function<void(json&)> apply;
    const char* message;  // expected within the error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Damage. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class SceneDocumentDamageTest : public ::testing::TestWithParam<Damage> {};

// Each case parses the good scene afresh, so edits cannot leak from one case to the next. The edit
// is made on the JSON tree and dumped again, which keeps the text well-formed: the refusal must
// come from the checks on the scene and not from the JSON parser.
TEST_P(SceneDocumentDamageTest, IsRefusedSayingWhatAndWhere) {
    json doc = json::parse(kVersionTwoScene);
    GetParam().apply(doc);
    const std::string error = ErrorOf(doc.dump());
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << "got: " << error;
}

// Returns a reference into the tree so that edits land in the document itself. On a mutable json,
// operator[] adds a missing member as null and grows an array for an index past its end, so a
// mistyped name or index here changes the document instead of failing.
json& Block(json& d) { return d["objects"][1]; }
json& Param(json& d, int i) { return Block(d)["params"][i]; }

// The file's format version and a block's version are separate numbers: the good scene is format
// version 1 holding a version 2 block, so raising the outer one to 2 is damage. Several numbers
// sit one step past a limit: 2147483648 is one above the largest 32-bit int, and 65536 one above
// the largest chunk id. 0x164e53c27 has nine digits where 32 bits allow eight, and 1e39 is a fine
// double but exceeds the float range of about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Damages, SceneDocumentDamageTest,
    ::testing::Values(
        Damage{"no format", [](json& d) { d.erase("format"); }, "not a Tarnwick scene file"},
        Damage{"another format", [](json& d) { d["format"] = "png"; }, "not a Tarnwick scene file"},
        Damage{"newer version", [](json& d) { d["version"] = 2; },
               "version: the file has format version 2, this Tarnwick reads version 1"},
        Damage{"version zero", [](json& d) { d["version"] = 0; }, "version: 0 is out of range"},
        Damage{"version as text", [](json& d) { d["version"] = "1"; }, "version: expected an integer, found a string"},
        Damage{"other frame rate", [](json& d) { d["ticksPerFrame"] = 100; }, "ticksPerFrame: the file counts 100"},
        Damage{"no objects", [](json& d) { d.erase("objects"); }, "missing member \"objects\""},
        Damage{"objects not a list", [](json& d) { d["objects"] = 3; }, "objects: expected an array, found an integer"},
        Damage{"no effects", [](json& d) { d.erase("effects"); }, "missing member \"effects\""},
        Damage{"unknown kind", [](json& d) { d["objects"][0]["kind"] = "camera"; },
               "objects[0].kind: unknown object kind \"camera\""},
        Damage{"object not an object", [](json& d) { d["objects"][0] = json::array(); },
               "objects[0]: expected an object, found an array"},
        Damage{"one class word", [](json& d) { d["objects"][0]["classId"] = {"0x64e53c27"}; },
               "objects[0].classId: expected two words, found 1"},
        Damage{"class word not hex", [](json& d) { d["objects"][0]["classId"][1] = "0x1e61z8a0"; },
               "objects[0].classId[1]: \"0x1e61z8a0\" is not hexadecimal"},
        Damage{"class word too long", [](json& d) { d["objects"][0]["classId"][0] = "0x164e53c27"; },
               "objects[0].classId[0]: expected a 32-bit hexadecimal word"},
        Damage{"class word a number", [](json& d) { d["objects"][0]["classId"][0] = 5; },
               "objects[0].classId[0]: expected a string, found an integer"},
        Damage{"an image filter", [](json& d) { d["objects"][0]["superClassId"] = 3584; },
               "objects[0].superClassId: 3584 is not the render-effect family (4240)"},
        Damage{"reference out of range", [](json& d) { d["objects"][0]["refs"] = {5}; },
               "objects[0].refs[0]: object 5 does not exist (the file has 2)"},
        Damage{"negative reference", [](json& d) { d["objects"][0]["refs"] = {-1}; },
               "objects[0].refs[0]: -1 is out of range"},
        Damage{"reference to itself", [](json& d) { d["objects"][0]["refs"] = {0}; },
               "objects[0].refs[0]: an object cannot reference itself"},
        Damage{"reference as text", [](json& d) { d["objects"][0]["refs"] = {"1"}; },
               "objects[0].refs[0]: expected an integer, found a string"},
        Damage{"effect out of range", [](json& d) { d["effects"] = {2}; }, "effects[0]: object 2 does not exist"},
        Damage{"a block as effect", [](json& d) { d["effects"] = {0, 1}; }, "effects[1]: object 1 is not an effect"},
        Damage{"effect listed twice", [](json& d) { d["effects"] = {0, 0}; }, "effects[1]: object 0 is listed twice"},
        Damage{"nothing uses the effect", [](json& d) { d["effects"] = json::array(); },
               "objects[0]: not used by any effect of the scene"},
        Damage{"a stray block",
               [](json& d) { d["objects"].push_back(d["objects"][1]); }, "objects[2]: not used by any effect"},
        Damage{"a scene effect referenced",
               [](json& d) {
                   d["objects"].push_back(d["objects"][0]);
                   // Object 2 is a copy of the effect, now pointing at effect 0 instead of the
                   // block.
                   d["objects"][2]["refs"] = {0};
                   // Both are listed as effects, so neither the type check on the list nor the
                   // check for unused objects has cause to object to them. What remains wrong is
                   // that a listed effect is also referenced.
                   d["effects"] = {0, 2};
               },
               "objects[2].refs[0]: object 0 is an effect of the scene and cannot be referenced"},
        Damage{"unknown parameter type", [](json& d) { Param(d, 2)["type"] = "vector"; },
               "objects[1].params[2].type: unknown parameter type \"vector\""},
        Damage{"fractional int", [](json& d) { Param(d, 1)["keys"][0]["value"] = 2.5; },
               "objects[1].params[1].keys[0].value: expected an integer, found a fractional number"},
        Damage{"int too large", [](json& d) { Param(d, 4)["value"] = 2147483648LL; },
               "objects[1].params[4].value: 2147483648 is out of range"},
        Damage{"keys out of order",
               [](json& d) { Param(d, 0)["keys"][1]["time"] = -160; },
               "objects[1].params[0].keys[1].time: keys out of order (-160 does not come after 0)"},
        Damage{"two keys at one time",
               [](json& d) { Param(d, 0)["keys"][1]["time"] = 0; },
               "objects[1].params[0].keys[1].time: keys out of order (0 does not come after 0)"},
        Damage{"time out of range", [](json& d) { Param(d, 0)["keys"][1]["time"] = 4294967296LL; },
               "objects[1].params[0].keys[1].time: 4294967296 is out of range"},
        Damage{"key without time", [](json& d) { Param(d, 0)["keys"][1].erase("time"); },
               "objects[1].params[0].keys[1]: missing member \"time\""},
        Damage{"colour of two", [](json& d) { Param(d, 0)["keys"][0]["value"] = {0, 1}; },
               "objects[1].params[0].keys[0].value: expected a colour [r, g, b], found an array of 2 items"},
        Damage{"colour channel as text", [](json& d) { Param(d, 0)["keys"][0]["value"][2] = "1"; },
               "objects[1].params[0].keys[0].value[2]: expected a number, found a string"},
        Damage{"colour beyond float", [](json& d) { Param(d, 0)["keys"][0]["value"][0] = 1e39; },
               "objects[1].params[0].keys[0].value[0]: number does not fit a float"},
        Damage{"animatable with a value", [](json& d) { Param(d, 1)["value"] = 3; },
               "objects[1].params[1].value: an animatable parameter has \"keys\", not a \"value\""},
        Damage{"fixed with keys", [](json& d) { Param(d, 4)["keys"] = json::array(); },
               "objects[1].params[4].keys: a parameter that is not animatable has a \"value\", not \"keys\""},
        Damage{"fixed without value", [](json& d) { Param(d, 4).erase("value"); },
               "objects[1].params[4]: missing member \"value\""},
        Damage{"animatable as text", [](json& d) { Param(d, 4)["animatable"] = "no"; },
               "objects[1].params[4].animatable: expected true or false, found a string"},
        Damage{"parameter id twice", [](json& d) { Param(d, 3)["id"] = 1; },
               "objects[1].params[3].id: parameter id 1 appears twice"},
        Damage{"block version negative", [](json& d) { Block(d)["version"] = -2; },
               "objects[1].version: -2 is out of range"},
        Damage{"odd data", [](json& d) { d["objects"][0]["state"][1]["data"] = "050"; },
               "objects[0].state[1].data: hexadecimal data has an odd number of digits"},
        Damage{"data not hex", [](json& d) { d["objects"][0]["state"][1]["data"] = "05zz"; },
               "objects[0].state[1].data: data is not hexadecimal at digit 2"},
        Damage{"chunk id too large", [](json& d) { d["objects"][0]["state"][0]["id"] = 65536; },
               "objects[0].state[0].id: 65536 is out of range 0..65535"},
        Damage{"bad nested chunk",
               [](json& d) { d["objects"][0]["state"][0]["chunks"] = {{{"data", "00"}}}; },
               "objects[0].state[0].chunks[0]: missing member \"id\""}));

TEST(SceneDocumentTest, TextThatIsNotJsonIsRefusedWithItsPosition) {
    // rfind with position 0 matches at the start or not at all, so a result of 0 means the message
    // begins with this text. Empty input counts as bad JSON.
    EXPECT_EQ(ErrorOf("").rfind("not valid JSON", 0), 0u) << ErrorOf("");
    const std::string garbage = ErrorOf(R"({"format": "tarnwick-scene",, })");
    EXPECT_EQ(garbage.rfind("not valid JSON", 0), 0u) << garbage;
    // The second comma is the 29th character: the brace is 1, the key 2 to 9, the colon 10, the
    // space 11, the value 12 to 27 and the first comma 28.
    EXPECT_NE(garbage.find("column 29"), std::string::npos) << garbage;
    // Anything after the closing brace is refused too, so a good document followed by one stray
    // letter does not pass.
    EXPECT_NE(ErrorOf(kVersionTwoScene + "x").find("not valid JSON"), std::string::npos);
    // This is valid JSON, so it gets past the syntax check and is refused for its shape.
    EXPECT_NE(ErrorOf("[1, 2]").find("expected an object"), std::string::npos);
}

TEST(SceneDocumentTest, EveryTruncationOfAGoodFileIsRefused) {
    const std::string text = kVersionTwoScene;
    // The longest prefix tried is two characters short of nothing missing: n ends at size - 2, so
    // the cut that loses just the last character is left out. A text ending in a newline would
    // still be a whole document without it.
    for (std::size_t n = 0; n + 1 < text.size(); ++n) {
        const std::string error = ErrorOf(text.substr(0, n));
        EXPECT_NE(error, "(parsed)") << "cut at " << n;
        // A refusal with an empty message would tell the user nothing, so it counts as a failure
        // here.
        EXPECT_FALSE(error.empty()) << "cut at " << n;
    }
}

TEST(SceneDocumentTest, NestingBeyondWhatAnySceneNeedsIsRefusedBeforeParsing) {
    // The brackets balance, so this is well-formed JSON and depth is its first fault. Bytes 0 to
    // 63 open 64 levels; the bracket at byte 64 would open the 65th, and that is the position
    // reported.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_NE(ErrorOf(deep).find("nesting deeper than 64 levels at byte 64"), std::string::npos) << ErrorOf(deep);
    // Brackets inside strings do not count.
    json doc = json::parse(kVersionTwoScene);
    // 200 brackets are well over the limit of 64, so the file passes only if the depth count skips
    // string contents.
    doc["objects"][0]["className"] = std::string(200, '[');
    EXPECT_EQ(ErrorOf(doc.dump()), "(parsed)");
}

TEST(SceneDocumentTest, CheckingADocumentBuiltInCodeFindsTheSameFaults) {
    auto parsed = tarnhost::ParseSceneDocument(kVersionTwoScene);
    ASSERT_TRUE(std::holds_alternative<SceneDocument>(parsed));
    SceneDocument doc = std::get<SceneDocument>(parsed);
    // No message means no fault. The unedited document has to pass first, or the failures below
    // would prove nothing about the edits.
    EXPECT_EQ(tarnhost::CheckSceneDocument(doc), std::nullopt);
    auto& keys = std::get<SceneBlock>(doc.objects[1]).params[0].keys;
    // The key times become 1600, 0. The fault is reported at the later key, index 1, in the same
    // words the parser uses for a file.
    std::swap(keys[0], keys[1]);
    EXPECT_EQ(tarnhost::CheckSceneDocument(doc),
              "objects[1].params[0].keys[1].time: keys out of order (0 does not come after 1600)");
    // Restores the order so that the next fault is the only one in the document.
    std::swap(keys[0], keys[1]);
    // Parameter 1 is an animatable int whose data is in its keys, yet its value must still be of
    // the right type. JSON could not express this case, as an animatable parameter with a value is
    // refused there.
    std::get<SceneBlock>(doc.objects[1]).params[1].value = Color(1, 1, 1);
    EXPECT_EQ(tarnhost::CheckSceneDocument(doc),
              "objects[1].params[1].value: value does not match the parameter's type");
}

}  // namespace
}  // namespace tarnwick_test
