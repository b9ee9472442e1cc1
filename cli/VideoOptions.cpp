#include "VideoOptions.h"

#include <string>

#include "VideoCodecs.h"

namespace tarnwick_cli {
namespace {

std::string CodecList() {
    std::string text;
    for (const auto& c : tarnwick_video::kVideoCodecs) text += std::string(text.empty() ? "" : ", ") + c.name;
    return text;
}

std::string Defaults() {
    std::string text;
    for (const auto& c : tarnwick_video::kVideoContainers)
        text += std::string(text.empty() ? "" : ", ") + c.extension + " " + c.defaultCodec;
    return text;
}

}  // namespace

std::vector<std::string> VideoCodecNames() {
    std::vector<std::string> names;
    for (const auto& c : tarnwick_video::kVideoCodecs) names.emplace_back(c.name);
    return names;
}

// A const at namespace scope is private to its source file unless declared extern first, so this
// definition relies on the header's declaration being seen before it.
const char* const kVideoHelp =
    "Video: IN, FG, BG and -o (and --matte, --preview) may be video files (.mov, .mp4, .mkv, .webm, .mxf, ...,\n"
    "anything FFmpeg decodes); every frame is read in presentation order, numbered from 0. --frames takes frame\n"
    "numbers or the clip's timecodes (--frames 01:00:10:00-01:00:20:00). A video output keeps the input's frame\n"
    "rate, time base, timecode, colour tags and audio (copied untouched); its codec follows the extension\n"
    "(.mov ProRes 4444, .mkv FFV1, .webm VP9 with alpha) or --codec. --matte to a video writes the alpha as\n"
    "grey (.mov ProRes 422 HQ). Ctrl-C leaves a complete, playable file of the whole frames done so far\n"
    "(--no-partial: nothing); an existing output is replaced only as a whole, once the new file is complete.";

// CLI11 keeps references to the members of o and fills them when it parses, so o must outlive the
// parse.
void AddVideoOptions(CLI::App& app, ImageCommandOptions& o) {
    app.add_option("--codec", o.codec,
                   "Video output codec: " + CodecList() + " (default by extension: " + Defaults() + ")")
        ->option_text("NAME");
    app.add_option("--vfr", o.vfr,
                   "A variable-frame-rate input is refused unless --vfr keep: every frame kept, each with its own "
                   "time")
        ->option_text("keep");
    app.add_option("--fps", o.fps, "Frame rate of a video made from images: 24, 25, 30000/1001, 23.976 (default 24)")
        ->option_text("RATE");
    app.add_flag("--no-partial", o.noPartial,
                 "On Ctrl-C leave no video output, rather than a playable file of the frames done so far");
}

}  // namespace tarnwick_cli
