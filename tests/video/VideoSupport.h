// Video tests: clips made at test time with the ffmpeg command, tarnwick run on them as a user
// runs it, and the results read back with ffmpeg and ffprobe, never with tarnwick's own reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliSupport.h"

namespace tarnwick_video_test {

using tarnwick_cli_test::fs::path;
using tarnwick_cli_test::RunResult;

// Runs a program found on PATH with the arguments; stdout and stderr are collected.
RunResult RunTool(const std::string& program, const std::vector<std::string>& args);

// ffmpeg -v error -y ARGS; fails the test when ffmpeg does.
void Ffmpeg(const std::vector<std::string>& args);

// A clip of `frames` frames, w x h, at `rate`, from a lavfi filter graph `graph` (which gets
// "nullsrc=s=WxH:r=RATE:d=..." in front), encoded with `codecArgs`.
void MakeClip(const path& file, int w, int h, const std::string& rate, int frames, const std::string& graph,
              const std::vector<std::string>& codecArgs);

// The plate most tests key: the left half exactly the key colour 0,255,0; the right half
// far from it, with red 64 + 6 (N mod 32) naming frame N (told apart after lossy codecs too).
std::string PlateGraph(const std::string& pixelFormat = "gbrp");
int FrameOfRed(std::uint16_t red16);

// ffprobe's JSON for the file's streams and format.
nlohmann::json Probe(const path& file);
// The presentation times of a stream's packets in seconds, sorted.
std::vector<double> PacketTimes(const path& file, const std::string& stream = "v:0");

// Every frame of the file's first video stream as 16-bit RGBA, decoded by ffmpeg
// (`inputArgs` go before -i, e.g. a decoder).
struct Frames {
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::uint16_t>> frames;
    const std::uint16_t* At(std::size_t frame, int x, int y) const {
        return frames[frame].data() + (std::size_t(y) * width + x) * 4;
    }
};
// Each decoded frame once, as the file times it (no frame repeated or dropped to make a constant
// rate). With `eightBit` the frames are decoded to 8-bit RGBA and widened exactly (v * 257), for
// codecs whose samples are 8-bit.
Frames Decode(const path& file, const std::vector<std::string>& inputArgs = {}, bool eightBit = false);

// A smooth RGB frame (8-bit, gradients across and down), which subsampled chroma holds almost
// losslessly.
std::string SmoothGraph();

// The largest difference between two clips' colour samples, over every pixel of every frame.
int WorstColourDifference(const Frames& a, const Frames& b);

// A tag of a stream or format, whatever the case of its name ("" when missing).
std::string Tag(const nlohmann::json& entry, const std::string& name);

// Waits until the process has written more than `bytes` (its /proc io count), or a minute has
// passed.
void WaitUntilWritten(int pid, unsigned long long bytes);

// Whether ffmpeg decodes the whole file without a single error.
::testing::AssertionResult PlaysCleanly(const path& file);

// The md5 of a stream's packets, copied untouched ("a:0").
std::string StreamMd5(const path& file, const std::string& stream);

}  // namespace tarnwick_video_test
