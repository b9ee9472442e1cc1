// Farm tasks: the frames of --frames cut into chunks of --chunk N, in the order given, and task
// K (counted from 1) running the K-th chunk, so that every task of a job array computes its own
// frames from the same command line. Pure functions of their text, like the option parsers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "notation/Notation.h"

namespace tarnwick_engine {

// Where --task auto finds the task: a Slurm job array's task id, then GNU parallel's job number.
inline constexpr const char* kSlurmTaskVariable = "SLURM_ARRAY_TASK_ID";
inline constexpr const char* kParallelTaskVariable = "PARALLEL_SEQ";

// A variable of the environment, or nullptr when unset.
using Environment = std::function<const char*(const char*)>;

// --chunk: frames per task, 1..kMaxFrameCount.
Parsed<long long> ParseChunk(std::string_view option, std::string_view text);

// --task: a whole number from 1, or "auto" (from the scheduler's variables).
Parsed<long long> ParseTask(std::string_view option, std::string_view text, const Environment& environment);

// How many tasks `frames` frames make in chunks of `chunk`.
std::size_t TaskCount(std::size_t frames, std::size_t chunk);

// The frames of task `task`; an error naming the task count when it is past the end.
// `rangeText` is --frames as given, for the message.
Parsed<std::vector<long long>> TaskFrames(const std::vector<long long>& frames, long long chunk, long long task,
                                          std::string_view rangeText);

// The frames ascending, each once (as FrameListText takes them).
std::vector<long long> Ascending(std::vector<long long> frames);

}  // namespace tarnwick_engine
