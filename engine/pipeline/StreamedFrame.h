// A frame streamed through the plug-in's pass: the pass runs once over a bitmap whose rows are
// decoded as it reaches them and encoded into the frame's outputs as it leaves them, so a
// worker holds a band of a few MiB instead of the frame. Workers that each hold a fresh 4K frame
// make the kernel map, clear and fault in 67.5 MiB apiece, all through one process's memory map,
// and send every pixel through main memory three more times; a band stays in the cache.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "pipeline/FrameOutcome.h"
#include "pipeline/FrameRun.h"

namespace tarnwick_engine {

// Whether a run's frames may stream: nothing but the pass touches the pixels between the read
// and the outputs (no stages around it, no colour management), and the pass goes a row at a time.
bool RunStreams(const OutputOptions& out);

// Runs `pass`, which changes the source bitmap it is given a row at a time from the top, over
// the rows of `files`' inputs and writes `files`' outputs from them: byte for byte what reading
// the frame whole, the same pass and WriteFrameOutputs write, with the same messages. One input
// is the source; of two (a composite), the first (FG) is streamed beside the second (BG, the
// source), read as the pass reads it and never written. An input with an image in `held` (a
// still every frame shares, decoded once) is read from it instead of its file: BG's rows copied
// into the band as the pass reaches them, FG given to the pass as it is. Empty, before any work,
// when an input is one that is read whole (float samples, standard input): the caller reads the
// frame so.
using StreamedPass = std::function<FrameOutcome(Bitmap& source, const Bitmap* foreground)>;
std::optional<FrameOutcome> StreamFrame(const FrameFiles& files, const std::vector<const LoadedImage*>& held,
                                        const OutputOptions& out, Worker& worker, const StreamedPass& pass);

}  // namespace tarnwick_engine
