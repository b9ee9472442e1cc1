// A frame streamed through the plug-in's pass: the pass runs once over a bitmap whose rows are
// decoded as it reaches them and encoded into the frame's outputs as it leaves them, so a
// worker holds a band of a few MiB instead of the frame. Workers that each hold a fresh 4K frame
// make the kernel map, clear and fault in 67.5 MiB apiece, all through one process's memory map,
// and send every pixel through main memory three more times; a band stays in the cache.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Bitmap.h"
#include "pipeline/FrameOutcome.h"
#include "pipeline/FrameRun.h"

namespace tarnwick_engine {

// Whether a run's frames may stream: nothing but the pass touches the pixels between the read
// and the outputs (no stages around it, no colour management).
bool RunStreams(const OutputOptions& out);

// Runs `pass`, which changes the bitmap it is given a row at a time from the top, over `input`'s
// rows and writes `files`' outputs from them: byte for byte what reading the frame whole, the
// same pass and WriteFrameOutputs write, with the same messages. Empty, before any work, when
// the input is one that is read whole (float samples, standard input): the caller reads it so.
std::optional<FrameOutcome> StreamFrame(const std::string& input, const FrameFiles& files, const OutputOptions& out,
                                        Worker& worker, const std::function<FrameOutcome(Bitmap&)>& pass);

}  // namespace tarnwick_engine
