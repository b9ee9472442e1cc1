#include "video/VideoRun.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "frames/FileOrPattern.h"
#include "frames/FrameScan.h"
#include "notation/FramePattern.h"
#include "outputs/SafeOutput.h"
#include "pipeline/RunPreparation.h"
#include "plugin_host/Interrupt.h"
#include "video/VideoModule.h"
#include "video/VideoPlan.h"
#include "VideoCodecs.h"

namespace tarnwick_engine {
namespace fs = std::filesystem;
using tarnwick_video::ContainerFor;
using tarnwick_video::FindVideoCodec;
using tarnwick_video::IsVideoInputPath;
using tarnwick_video::VideoCodec;

namespace {

bool IsVideoOutputPath(const std::string& path) { return ContainerFor(path) != nullptr; }


// --frames with timecodes: each timecode becomes the frame number it names in `clip`.
bool FramesFromTimecodes(const TwVideoApi& api, const VideoInput& clip, const std::string& text, std::string* out,
                         std::string* error) {
    std::string result;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(start, comma - start);
        std::string step;
        if (const auto x = item.find('x'); x != std::string::npos) {
            step = item.substr(x);
            item.resize(x);
        }
        std::string converted;
        std::size_t from = 0;
        for (;;) {
            const std::size_t dash = item.find('-', from);
            std::string part = item.substr(from, dash == std::string::npos ? std::string::npos : dash - from);
            if (part.find(':') != std::string::npos || part.find(';') != std::string::npos) {
                VideoError e;
                const int64_t f = api.FrameOfTimecode(clip.reader, part.c_str(), e.data(), e.size());
                if (f < 0) return *error = "--frames: " + e.str(), false;
                part = std::to_string(f);
            }
            converted += part;
            if (dash == std::string::npos) break;
            converted += "-";
            from = dash + 1;
        }
        result += (result.empty() ? "" : ",") + converted + step;
        start = comma + 1;
    }
    *out = result;
    return true;
}

std::string Canonical(const std::string& path) {
    std::error_code ec;
    return fs::weakly_canonical(fs::absolute(path, ec), ec).lexically_normal().string();
}

// Frame f's number and the files its inputs read (a clip or a still is one file).
FrameFiles FrameOf(const VideoPlan& plan, long long f) {
    FrameFiles ff;
    ff.frame = f;
    for (const auto& in : plan.inputs)
        ff.inputs.push_back(in.video || !in.pattern.isSequence ? in.path : in.pattern.FileFor(f));
    return ff;
}

std::string RateText(int num, int den) {
    char text[64];
    if (den == 1)
        std::snprintf(text, sizeof text, "%d fps", num);
    else
        std::snprintf(text, sizeof text, "%.3f fps (%d/%d)", double(num) / den, num, den);
    return text;
}

}  // namespace

bool NamesVideo(const std::vector<std::pair<std::string, std::string>>& inputs, const JobOutputs& outputs) {
    for (const auto& [label, path] : inputs)
        if (IsVideoInputPath(path)) return true;
    if (IsVideoOutputPath(outputs.main)) return true;
    if (outputs.matte && IsVideoOutputPath(*outputs.matte)) return true;
    return outputs.preview && IsVideoOutputPath(*outputs.preview);
}

int PrepareVideoRun(const Job& job, const JobOutputs& outputs,
                    const std::vector<std::pair<std::string, std::string>>& inputs, PreparedRun* run) {
    const std::string& command = job.command;
    const VideoChoices& choices = job.video;
    auto usage = [&](const std::string& message) {
        PrintError(command, message);
        return kExitUsage;
    };
    auto failed = [&](const std::string& message) {
        PrintError(command, message);
        return kExitFailed;
    };
    auto plan = std::make_shared<VideoPlan>();
    plan->noPartial = choices.noPartial;

    // The options' own rules were checked with the job (VideoProblem): the outputs are all video
    // or all images.
    const bool videoOut = IsVideoOutputPath(outputs.main);
    std::vector<std::pair<std::string, std::optional<std::string>>> outs{
        {"-o", outputs.main}, {"--matte", outputs.matte}, {"--preview", outputs.preview}};
    if (videoOut) {
        for (const auto& [kind, path] : outs) {
            if (!path) continue;
            const auto* container = ContainerFor(*path);
            const bool main = kind == "-o";
            // --codec for the main output (CheckJob refused one tarnwick does not write), else the
            // container's own.
            const VideoCodec* codec = main && choices.codec
                                          ? choices.codec
                                          : FindVideoCodec(main ? container->defaultCodec : container->defaultPlain);
            if (!tarnwick_video::CodecFitsContainer(*codec, *container))
                return usage(kind + " " + *path + ": " + codec->about + " (" + codec->name + ") is not written in " +
                             container->extension + " files; it goes in " + codec->extensions + "files");
            // Whether the main output may go without alpha is known once the inputs are open.
            plan->outputs.push_back({kind, *path, codec, main && codec->alphaFormat != nullptr});
        }
    }

    std::string error;
    const TwVideoApi* api = nullptr;
    for (const auto& [label, path] : inputs) {
        VideoInput in;
        in.label = label;
        in.path = path;
        in.video = IsVideoInputPath(path);
        if (in.video) {
            if (!api && !(api = VideoModule(&error))) return failed(error);
            std::error_code ec;
            if (!fs::exists(path, ec)) return failed(label + " " + path + ": no such file");
            if (fs::is_directory(path, ec)) return failed(label + " " + path + ": is a folder, not a video");
            if (access(path.c_str(), R_OK) != 0) return failed(label + " " + path + ": cannot be read: " + std::strerror(errno));
            VideoError e;
            in.reader = api->OpenReader(path.c_str(), &in.info, e.data(), e.size());
            if (!in.reader) return failed(e.str());
            plan->api = api;
            if (in.info.width <= 0 || in.info.height <= 0 || in.info.width > kMaxImageSide ||
                in.info.height > kMaxImageSide)
                return failed(path + ": " + std::to_string(in.info.width) + " x " + std::to_string(in.info.height) +
                              " frames cannot be keyed (at most " + std::to_string(kMaxImageSide) + " on a side)");
            if (in.info.variableRate && !choices.keepVariableRate) {
                const double tb = double(in.info.timeBaseNum) / in.info.timeBaseDen;
                char gap[160];
                std::snprintf(gap, sizeof gap, "frame %lld comes %.1f ms after the one before, where %s gives %.1f ms",
                              static_cast<long long>(in.info.gapFrame), 1000.0 * double(in.info.firstGap) * tb,
                              RateText(in.info.rateNum, in.info.rateDen).c_str(),
                              1000.0 * in.info.rateDen / in.info.rateNum);
                return failed(path + ": has a variable frame rate (" + gap +
                              "); add --vfr keep to key every frame at its own time, or convert it to a constant "
                              "rate first (ffmpeg -i IN -fps_mode cfr -r RATE OUT)");
            }
        } else {
            auto p = FileOrPattern(label, path);
            if (!p) return usage(p.error);
            in.pattern = *p.value;
        }
        plan->inputs.push_back(std::move(in));
        plan->api = api ? api : plan->api;
    }
    if (!api && !(api = VideoModule(&error))) return failed(error);
    plan->api = api;

    // The clip whose timing a video output keeps: the background of a composite, else the input.
    for (int k = static_cast<int>(plan->inputs.size()) - 1; k >= 0; --k)
        if (plan->inputs[k].video) {
            plan->timing = k;
            break;
        }
    if (choices.fps) {
        if (plan->timing >= 0)
            return usage("--fps is for a video made from images; a video output keeps the rate of " +
                         plan->inputs[plan->timing].path);
        plan->rateNum = choices.fps->num;
        plan->rateDen = choices.fps->den;
    }
    if (inputs.size() == 2 && plan->inputs[0].video && plan->inputs[1].video) {
        const auto &f = plan->inputs[0].info, &b = plan->inputs[1].info;
        if (f.width != b.width || f.height != b.height)
            return usage("FG " + plan->inputs[0].path + " is " + std::to_string(f.width) + " x " +
                         std::to_string(f.height) + " but BG " + plan->inputs[1].path + " is " +
                         std::to_string(b.width) + " x " + std::to_string(b.height) + "; the two must be the same size");
    }

    // Frames: the clips' frame numbers (from 0), or the sequence's.
    bool anySequence = false;
    for (const auto& in : plan->inputs) anySequence |= !in.video && in.pattern.isSequence;
    if (choices.frames) {
        std::string text = *choices.frames;
        if (text.find(':') != std::string::npos || text.find(';') != std::string::npos) {
            if (plan->timing < 0) return usage("--frames " + text + ": timecodes need a video input");
            if (!FramesFromTimecodes(*api, plan->inputs[plan->timing], text, &text, &error)) return usage(error);
        }
        auto f = ParseFrameRange("--frames", text);
        if (!f) return usage(f.error);
        plan->frames = *f.value;
        if (!std::is_sorted(plan->frames.begin(), plan->frames.end()) && plan->timing >= 0)
            return usage("--frames " + *choices.frames + ": a video is read from start to end, so give its frames in "
                         "increasing order");
    } else if (plan->timing >= 0) {
        int64_t n = INT64_MAX;
        for (const auto& in : plan->inputs)
            if (in.video) n = std::min(n, in.info.frames);
        for (int64_t f = 0; f < n; ++f) plan->frames.push_back(f);
        for (const auto& in : plan->inputs)
            if (in.video && in.info.frames != n)
                PrintError(command, "note: " + in.path + " has " + std::to_string(in.info.frames) +
                                        " frames; the run keys the " + std::to_string(n) + " frames both clips have");
    } else if (anySequence) {
        // The frames on disk, as image runs find them.
        for (const auto& in : plan->inputs) {
            if (in.video || !in.pattern.isSequence) continue;
            auto found = DiscoverFrames(in.label, in.path, in.pattern, &error);
            if (!found) return failed(error);
            plan->frames = std::move(*found);
            run->framesFound = FrameListText(plan->frames);
            break;
        }
        if (!std::is_sorted(plan->frames.begin(), plan->frames.end()))
            std::sort(plan->frames.begin(), plan->frames.end());
    } else {
        plan->frames = {0};
    }
    if (plan->frames.empty()) return usage("no frames to run");

    // The main output keeps the alpha the run makes: a composite of opaque inputs makes none.
    bool inputAlpha = false;
    if (run->alphaNeed != AlphaNeed::Always)
        for (const auto& in : plan->inputs)
            inputAlpha = inputAlpha || (in.video ? in.info.hasAlpha != 0 : ImageHasAlpha(in.pattern.FileFor(plan->frames.front())));
    const bool needsAlpha = MainOutputNeedsAlpha(run->alphaNeed, inputAlpha);
    for (const auto& out : plan->outputs)
        if (out.kind == "-o" && !out.codec->alphaFormat && needsAlpha)
            return usage(VideoAlphaLost(out.path, std::string(out.codec->about) + " (" + out.codec->name + ")"));
    for (const auto& in : plan->inputs)
        if (in.video && plan->frames.back() >= in.info.frames)
            return usage("--frames " + choices.frames.value_or("") + ": frame " + std::to_string(plan->frames.back()) +
                         " is past the end of " + in.path + ", which has " + std::to_string(in.info.frames) +
                         " frames (0 to " + std::to_string(in.info.frames - 1) + ")");

    // Outputs: each problem said once, before any frame.
    if (!videoOut) {
        auto pattern = [&](const std::string& label, const std::optional<std::string>& text,
                           std::optional<FramePattern>* p) -> bool {
            if (!text) return true;
            auto parsed = ParseFramePattern(label, *text);
            if (!parsed) return error = parsed.error, false;
            if (plan->frames.size() > 1 && !parsed.value->isSequence)
                return error = label + " \"" + *text + "\": several frames would all write this one file; name it "
                                                        "with a frame pattern such as shot_key.####.png",
                       false;
            *p = parsed.value;
            return true;
        };
        std::optional<FramePattern> mainP, matteP, previewP;
        if (!pattern("-o", outputs.main, &mainP) || !pattern("--matte", outputs.matte, &matteP) ||
            !pattern("--preview", outputs.preview, &previewP))
            return usage(error);
        for (long long f : plan->frames) {
            FrameFiles ff = FrameOf(*plan, f);
            ff.output = mainP->FileFor(f);
            if (matteP) ff.matte = matteP->FileFor(f);
            if (previewP) ff.preview = previewP->FileFor(f);
            plan->imageFrames.push_back(std::move(ff));
        }
        const FrameFiles& first = plan->imageFrames.front();
        if (!FindOutputFormats(first, run->output.write, &run->output.formats, &error)) return usage(error);
        if (run->output.premultiply)
            if (const auto refusal = PremultiplyRefusal(run->output.formats.main, outputs.main)) return usage(*refusal);
        if (!run->output.formats.main.storesAlpha && needsAlpha)
            return usage(ImageAlphaLost(outputs.main, run->output.formats.main.info.title));
    }
    run->output.write.keepStored = false;
    run->clampedReachOutput = true;

    // Inputs that are also outputs, and the file checks the image runs make.
    std::vector<FrameFiles> checked;
    if (videoOut) {
        FrameFiles ff;
        ff.output = outputs.main;
        ff.matte = outputs.matte;
        ff.preview = outputs.preview;
        checked.push_back(ff);
    } else {
        checked = plan->imageFrames;
    }
    for (const auto& in : plan->inputs) {
        if (!in.video) continue;
        for (const auto& f : checked)
            for (const auto* o : {&f.output, f.matte ? &*f.matte : nullptr, f.preview ? &*f.preview : nullptr})
                if (o && Canonical(*o) == Canonical(in.path) && !job.overwrite)
                    return usage(*o + ": is also an input; writing over an input needs --overwrite");
    }
    std::size_t skipped = 0;
    if (const int rc = CheckFrames(checked, {}, run->output, job.extraOutputs, &skipped, &error); rc != kExitOk) {
        PrintError(command, error);
        return rc;
    }
    // Image inputs exist and can be read, each file looked at once.
    {
        std::vector<std::string> missing;
        for (const auto& in : plan->inputs) {
            if (in.video) continue;
            std::size_t absent = 0;
            std::string first;
            for (long long f : in.pattern.isSequence ? plan->frames : std::vector<long long>{plan->frames.front()}) {
                const std::string file = in.pattern.FileFor(f);
                std::error_code ec;
                if (fs::is_regular_file(file, ec) && access(file.c_str(), R_OK) == 0) continue;
                if (absent++ == 0) first = file;
            }
            if (absent)
                missing.push_back(in.label + " " + first + ": no such file or not readable" +
                                  (absent > 1 ? " (and " + std::to_string(absent - 1) + " more frames)" : ""));
        }
        if (!missing.empty()) {
            std::string text;
            for (const auto& m : missing) text += (text.empty() ? "" : "\n") + m;
            return failed(text);
        }
    }
    // Lists of frames that paste into --frames are for image outputs; a video is run whole.
    run->sequence = !videoOut && (plan->timing >= 0 || anySequence);
    if (!videoOut) {
        const std::vector<FrameFiles> planned = plan->imageFrames;
        // --skip-existing left out the frames already done.
        plan->imageFrames = checked;
        plan->frames.clear();
        for (const auto& f : checked) plan->frames.push_back(f.frame);
        run->skipped = skipped;
        run->frames = plan->imageFrames;
        if (!OpenRunLog(job.log, planned, run, &error)) return usage(error);
    } else {
        // One file: every frame's line in the log names it.
        run->frames.clear();
        for (long long f : plan->frames) {
            FrameFiles ff = FrameOf(*plan, f);
            ff.output = outputs.main;
            ff.matte = outputs.matte;
            ff.preview = outputs.preview;
            run->frames.push_back(std::move(ff));
        }
        if (!OpenRunLog(job.log, {}, run, &error)) return usage(error);
    }
    // The key is chosen from the first frame being keyed: the clip's, or the sequence's file.
    const VideoInput& keyed = plan->inputs.front();
    run->pickFrame = plan->frames.empty() ? 0 : plan->frames.front();
    run->pickSource = keyed.video ? keyed.path : keyed.pattern.FileFor(run->pickFrame);
    run->video = plan;
    return kExitOk;
}

std::optional<ClipPicture> ReadClipPicture(const std::string& path, long long frame, std::string* error) {
    const TwVideoApi* api = VideoModule(error);
    if (!api) return std::nullopt;
    TwVideoInfo info{};
    VideoError e;
    TwVideoReader* r = api->OpenReader(path.c_str(), &info, e.data(), e.size());
    if (!r) return *error = e.str(), std::nullopt;
    std::optional<ClipPicture> result;
    TwVideoFrame* f = nullptr;
    int64_t index = -1;
    if (api->ReadFrame(r, frame, &f, &index, e.data(), e.size()) <= 0) {
        *error = e.str().empty() ? path + ": has no frame " + std::to_string(frame) : e.str();
    } else {
        ClipPicture picture;
        picture.width = info.width, picture.height = info.height;
        picture.pixels.resize(std::size_t(info.width) * info.height);
        TwVideoConverter* c = api->NewConverter();
        if (api->ConvertFrame(c, f, reinterpret_cast<std::uint16_t*>(picture.pixels.data()), std::ptrdiff_t(info.width) * 8, e.data(), e.size()))
            result = std::move(picture);
        else
            *error = path + ": " + e.str();
        api->FreeConverter(c);
        api->ReleaseFrame(f);
    }
    api->CloseReader(r);
    return result;
}

}  // namespace tarnwick_engine
