// Parameter blocks as the host keeps them, seen from the host side: what a block holds, its
// keys, and switches that make block creation fail on purpose. Plug-ins see only IParamBlock
// (host/ParamBlock.h).
//
// A block holds int, float and colour parameters. A parameter that is not animatable holds one
// value. An animatable one holds keys, at most one per time, in ascending time; between two keys
// its value is interpolated linearly (ints rounded to nearest), before the first and after the
// last key it holds that key's value; without keys it holds its type's zero. A write at time t
// to an animatable parameter sets the key at t. A block answers its dependents with
// REFMSG_CHANGE (part id: the parameter's index) whenever a write changes what it holds.
//
// A block is freed when the last reference to it is dropped. Blocks are not thread safe: one
// scene is driven from one thread at a time. The switches and counters below are process-wide
// and thread safe.
#pragma once

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "Color.h"
#include "Interval.h"
#include "ParamBlock.h"

namespace tarnhost {

using ParamValue = std::variant<int, float, Color>;

struct ParamKey {
    TimeValue time;
    ParamValue value;
    bool operator==(const ParamKey&) const = default;
};

struct ParamInfo {
    ParamType type;
    bool animatable;
    DWORD id;
    bool operator==(const ParamInfo&) const = default;
};

// The zero of a parameter type: int 0, float 0, colour (0, 0, 0).
ParamValue ZeroOf(ParamType type);

// True for blocks made by CreateParameterBlock of this runtime (everything below needs one).
bool IsHostParamBlock(IParamBlock* block);

// The layout entry of parameter i; empty for an index out of range or a foreign block.
std::optional<ParamInfo> ParamInfoOf(IParamBlock& block, int i);
// The keys of an animatable parameter (empty when it has none, or is not animatable).
std::vector<ParamKey> KeysOf(IParamBlock& block, int i);
// The value of a parameter that is not animatable; empty for an animatable one.
std::optional<ParamValue> StaticValueOf(IParamBlock& block, int i);
// The value at time t, whatever the parameter's kind.
std::optional<ParamValue> ValueAt(IParamBlock& block, int i, TimeValue t);

// The next n calls of CreateParameterBlock answer null (n <= 0: none), once `after` calls have
// succeeded first. Counts down as they fail; also used by the runtime itself when it converts or
// loads blocks.
void FailNextParameterBlocks(int n, int after = 0);

// Blocks made and not yet freed, process-wide.
std::size_t LiveParameterBlocks();

// A log of every successful write through IParamArray::SetValue, for hosts and tests that
// want to see what a plug-in wrote and in which order. Off until turned on.
struct ParamWrite {
    const IParamBlock* block;
    int index;
    TimeValue time;
    ParamValue value;
    bool operator==(const ParamWrite&) const = default;
};
void RecordParamWrites(bool on);
std::vector<ParamWrite> ParamWrites();
void ClearParamWrites();

}  // namespace tarnhost
