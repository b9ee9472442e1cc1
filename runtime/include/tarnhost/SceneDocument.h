// The scene file format, as plain data: what a scene file holds, parsed and checked without
// creating any object. ParseSceneDocument is a pure function from bytes to either a document or
// an error message; WriteSceneDocument is its inverse. Scenes.h builds live scenes from it.
//
// A scene file is JSON:
//
//   {
//     "format": "tarnwick-scene",
//     "version": 1,
//     "ticksPerFrame": 160,                 // times below are in ticks
//     "effects": [0],                       // the scene's effects, in order: indices into objects
//     "objects": [
//       { "kind": "effect",
//         "className": "Tarnwick Effect",   // informational, not read back
//         "superClassId": 4240,
//         "classId": ["0x64e53c27", "0x1e6118a0"],
//         "state": [ {"id": 256, "data": "54776f"}, {"id": 272, "data": "00000000"} ],
//         "refs": [1] },                    // reference i: an object index, or null
//       { "kind": "paramBlock",
//         "version": 2,
//         "params": [
//           {"id": 0, "type": "color", "animatable": true,
//            "keys": [{"time": 0, "value": [0.0, 0.0, 1.0]}]},
//           {"id": 4, "type": "int", "animatable": false, "value": 0} ] } ] }
//
// "state" is the object's own saved state: chunks of bytes (hex) that may hold further chunks
// ("chunks": [...]). Parameter types are "int", "float" and "color"; an animatable parameter has
// "keys" in strictly ascending time, any other one a "value". Every object must be reachable from
// the scene's effects, and a scene effect is never the target of a reference. Unknown members
// are ignored; a file of a later version is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ClassDesc.h"
#include "tarnhost/ParamBlocks.h"

namespace tarnhost {

inline constexpr int kSceneFormatVersion = 1;
inline constexpr const char* kSceneFormatName = "tarnwick-scene";

struct SceneChunk {
    WORD id = 0;
    std::vector<std::uint8_t> data;
    std::vector<SceneChunk> chunks;
    bool operator==(const SceneChunk&) const = default;
};

struct SceneParam {
    ParamInfo info;
    ParamValue value;             // a parameter that is not animatable
    std::vector<ParamKey> keys;   // an animatable one
    bool operator==(const SceneParam&) const = default;
};

struct SceneBlock {
    DWORD version = 0;
    std::vector<SceneParam> params;
    bool operator==(const SceneBlock&) const = default;
};

struct SceneEffect {
    std::string className;  // informational
    SClass_ID superClassId = 0;
    Class_ID classId;
    std::vector<SceneChunk> state;
    std::vector<std::optional<std::size_t>> refs;
    bool operator==(const SceneEffect&) const = default;
};

using SceneObject = std::variant<SceneEffect, SceneBlock>;

struct SceneDocument {
    std::vector<std::size_t> effects;
    std::vector<SceneObject> objects;
    bool operator==(const SceneDocument&) const = default;
};

// Either the document, or a message saying what is wrong and where (a JSON path such as
// "objects[1].params[2].keys[3].time", or a byte offset for JSON syntax errors).
using SceneParseResult = std::variant<SceneDocument, std::string>;
SceneParseResult ParseSceneDocument(std::string_view bytes);

// The document's JSON text. Documents that ParseSceneDocument would refuse are written as they
// are; check with ParseSceneDocument when that matters.
std::string WriteSceneDocument(const SceneDocument& document);

// The first inconsistency of a document (references out of range, keys out of order, ...) as
// ParseSceneDocument would report it, or empty when there is none.
std::optional<std::string> CheckSceneDocument(const SceneDocument& document);

}  // namespace tarnhost
