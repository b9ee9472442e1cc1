// Scene files for the tests, written out by hand as a user or another tool would.
#pragma once

#include <string>

namespace tarnwick_test {

// One key-colour effect named "Shot" with flags 5, its version-2 block at reference 0: the key
// colour moves from blue (frame 0) to cyan (frame 10), the rest at their defaults.
inline const std::string kVersionTwoScene = R"({
  "format": "tarnwick-scene",
  "version": 1,
  "ticksPerFrame": 160,
  "effects": [0],
  "objects": [
    {"kind": "effect", "className": "Tarnwick Effect", "superClassId": 4240,
     "classId": ["0x64e53c27", "0x1e6118a0"],
     "state": [{"id": 256, "data": "0400000053686f74"}, {"id": 272, "data": "05000000"}],
     "refs": [1]},
    {"kind": "paramBlock", "version": 2, "params": [
      {"id": 0, "type": "color", "animatable": true,
       "keys": [{"time": 0, "value": [0, 0, 1]}, {"time": 1600, "value": [0, 1, 1]}]},
      {"id": 1, "type": "int", "animatable": true, "keys": [{"time": 0, "value": 2}]},
      {"id": 2, "type": "int", "animatable": true, "keys": [{"time": 0, "value": 2}]},
      {"id": 3, "type": "int", "animatable": true, "keys": [{"time": 0, "value": 2}]},
      {"id": 4, "type": "int", "animatable": false, "value": 0},
      {"id": 5, "type": "int", "animatable": true, "keys": [{"time": 0, "value": 0}]},
      {"id": 6, "type": "int", "animatable": false, "value": 0}]}
  ]
})";

// The same effect as an older release saved it: a version-1 block of four parameters, key red
// with red threshold 10, green 20 (id 3) and blue 30 (id 2); blue animated to 60 at frame 10.
inline const std::string kVersionOneScene = R"({
  "format": "tarnwick-scene", "version": 1, "ticksPerFrame": 160, "effects": [0],
  "objects": [
    {"kind": "effect", "superClassId": 4240, "classId": ["0x64e53c27", "0x1e6118a0"],
     "state": [], "refs": [1]},
    {"kind": "paramBlock", "version": 1, "params": [
      {"id": 0, "type": "color", "animatable": true, "keys": [{"time": 0, "value": [1, 0, 0]}]},
      {"id": 1, "type": "int", "animatable": true, "keys": [{"time": 0, "value": 10}]},
      {"id": 2, "type": "int", "animatable": true,
       "keys": [{"time": 0, "value": 30}, {"time": 1600, "value": 60}]},
      {"id": 3, "type": "int", "animatable": true, "keys": [{"time": 0, "value": 20}]}]}
  ]
})";

}  // namespace tarnwick_test
