#include "video/VideoRun.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

#include "frames/FileOrPattern.h"
#include "frames/FrameScan.h"
#include "frames/OutputPixels.h"
#include "notation/FramePattern.h"
#include "outputs/SafeOutput.h"
#include "pipeline/RunPreparation.h"
#include "plugin_host/Interrupt.h"
#include "plugin_host/Progress.h"
#include "tarnhost/Bitmaps.h"
#include "video/VideoModule.h"
#include "VideoCodecs.h"

namespace tarnwick_engine {
namespace fs = std::filesystem;
using tarnwick_video::ContainerFor;
using tarnwick_video::FindVideoCodec;
using tarnwick_video::IsVideoInputPath;
using tarnwick_video::VideoCodec;

// FFmpeg's numbers for the tags of images made into video: sRGB with BT.709 primaries, written
// with the BT.709 matrix (in limited range, the writer's default).
constexpr TwColourTags kImageTags{1, 0, 13, 1};

struct VideoInput {
    std::string label;  // "IN", "FG", "BG"
    std::string path;
    bool video = false;
    TwVideoReader* reader = nullptr;
    TwVideoInfo info{};
    FramePattern pattern;  // an image input: a sequence or a still
};

struct VideoOutput {
    std::string kind;  // "-o", "--matte", "--preview"
    std::string path;
    const VideoCodec* codec = nullptr;
    bool alpha = false;
};

struct VideoPlan {
    const TwVideoApi* api = nullptr;
    std::vector<VideoInput> inputs;
    std::vector<long long> frames;       // frame numbers, increasing
    std::vector<FrameFiles> imageFrames;  // image outputs: each frame's files
    std::vector<VideoOutput> outputs;    // video outputs
    int timing = -1;                     // the input whose rate, timecode and audio a video output keeps
    int rateNum = 24, rateDen = 1;       // a video made from images
    bool noPartial = false;

    ~VideoPlan() {
        for (auto& in : inputs)
            if (in.reader) api->CloseReader(in.reader);
    }
};

namespace {

bool IsVideoOutputPath(const std::string& path) { return ContainerFor(path) != nullptr; }

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// "24", "25", "30000/1001", "23.976" (the NTSC rates as their exact fractions).
bool ParseRate(const std::string& text, int* num, int* den) {
    if (const auto slash = text.find('/'); slash != std::string::npos) {
        auto n = ParseInteger("--fps", text.substr(0, slash), 1, 1000000);
        auto d = ParseInteger("--fps", text.substr(slash + 1), 1, 1000000);
        if (!n || !d) return false;
        *num = int(*n.value);
        *den = int(*d.value);
        return double(*num) / *den <= 1000;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(v > 0) || v > 1000) return false;
    for (double ntsc : {23.976, 29.97, 47.952, 59.94, 119.88})
        if (std::fabs(v - ntsc) < 0.0051) {
            *num = int(std::lround(ntsc * 1.001)) * 1000;
            *den = 1001;
            return true;
        }
    *num = int(std::lround(v * 1000));
    *den = 1000;
    const int g = std::gcd(*num, *den);
    *num /= g;
    *den /= g;
    return true;
}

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

std::string RateText(int num, int den) {
    char text[64];
    if (den == 1)
        std::snprintf(text, sizeof text, "%d fps", num);
    else
        std::snprintf(text, sizeof text, "%.3f fps (%d/%d)", double(num) / den, num, den);
    return text;
}

}  // namespace

bool NamesVideo(const std::vector<std::pair<std::string, std::string>>& inputs, const ImageCommandOptions& options) {
    for (const auto& [label, path] : inputs)
        if (IsVideoInputPath(path)) return true;
    if (IsVideoOutputPath(options.output)) return true;
    if (options.matte && IsVideoOutputPath(*options.matte)) return true;
    return options.preview && IsVideoOutputPath(*options.preview);
}

int PrepareVideoRun(const std::string& command, const ImageCommandOptions& options,
                    const std::vector<std::pair<std::string, std::string>>& inputs,
                    const std::vector<std::string>& extraOutputs, PreparedRun* run) {
    auto usage = [&](const std::string& message) {
        PrintError(command, message);
        return kExitUsage;
    };
    auto failed = [&](const std::string& message) {
        PrintError(command, message);
        return kExitFailed;
    };
    auto plan = std::make_shared<VideoPlan>();
    plan->noPartial = options.noPartial;

    // Outputs: all video, or all images.
    const bool videoOut = IsVideoOutputPath(options.output);
    std::vector<std::pair<std::string, std::optional<std::string>>> outs{
        {"-o", options.output}, {"--matte", options.matte}, {"--preview", options.preview}};
    for (const auto& [kind, path] : outs) {
        if (!path || IsVideoOutputPath(*path) == videoOut) continue;
        return usage(kind + " " + *path + ": " +
                     (videoOut ? "the output -o is a video, so --matte and --preview must be videos too (.mov, .mkv, .webm)"
                               : "a video; with image outputs (-o " + options.output +
                                     ") the matte and preview are images too"));
    }
    if (!videoOut) {
        if (options.codec) return usage("--codec " + *options.codec + ": is for video outputs (.mov, .mkv, .webm, .mp4)");
        if (options.noPartial) return usage("--no-partial is for video outputs");
    } else {
        if (options.skipExisting)
            return usage("--skip-existing resumes image sequences; a video output is always written whole");
        if (options.depth) return usage("--depth is for image outputs; a video output's depth is its codec's");
        if (options.compression) return usage("--compression is for image outputs; choose a video codec with --codec");
    }
    if (options.frameOffset) return usage("--frame-offset renumbers image sequences; it does not apply to a run with a video");
    if (options.vfr && Lower(*options.vfr) != "keep")
        return usage("--vfr " + *options.vfr + ": the one choice is keep (every frame kept, each at its own time)");

    if (videoOut) {
        for (const auto& [kind, path] : outs) {
            if (!path) continue;
            const auto* container = ContainerFor(*path);
            const bool main = kind == "-o";
            const char* name = main && options.codec ? options.codec->c_str()
                                                     : (main ? container->defaultCodec : container->defaultPlain);
            const VideoCodec* codec = FindVideoCodec(Lower(name));
            if (!codec) {
                std::string list;
                for (const auto& c : tarnwick_video::kVideoCodecs) list += std::string(list.empty() ? "" : ", ") + c.name;
                return usage("--codec " + std::string(name) + ": not a codec tarnwick writes; the codecs are " + list);
            }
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
            if (in.info.variableRate && !(options.vfr && Lower(*options.vfr) == "keep")) {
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
    if (options.fps) {
        if (plan->timing >= 0)
            return usage("--fps is for a video made from images; a video output keeps the rate of " +
                         plan->inputs[plan->timing].path);
        if (!ParseRate(*options.fps, &plan->rateNum, &plan->rateDen))
            return usage("--fps " + *options.fps + ": not a frame rate (for example 24, 25, 30000/1001 or 29.97)");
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
    if (options.frames) {
        std::string text = *options.frames;
        if (text.find(':') != std::string::npos || text.find(';') != std::string::npos) {
            if (plan->timing < 0) return usage("--frames " + text + ": timecodes need a video input");
            if (!FramesFromTimecodes(*api, plan->inputs[plan->timing], text, &text, &error)) return usage(error);
        }
        auto f = ParseFrameRange("--frames", text);
        if (!f) return usage(f.error);
        plan->frames = *f.value;
        if (!std::is_sorted(plan->frames.begin(), plan->frames.end()) && plan->timing >= 0)
            return usage("--frames " + *options.frames + ": a video is read from start to end, so give its frames in "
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
            return usage("--frames " + options.frames.value_or("") + ": frame " + std::to_string(plan->frames.back()) +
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
        if (!pattern("-o", options.output, &mainP) || !pattern("--matte", options.matte, &matteP) ||
            !pattern("--preview", options.preview, &previewP))
            return usage(error);
        for (long long f : plan->frames) {
            FrameFiles ff;
            ff.frame = f;
            ff.output = mainP->FileFor(f);
            if (matteP) ff.matte = matteP->FileFor(f);
            if (previewP) ff.preview = previewP->FileFor(f);
            plan->imageFrames.push_back(std::move(ff));
        }
        const FrameFiles& first = plan->imageFrames.front();
        if (!FindOutputFormats(first, run->output.write, &run->output.formats, &error)) return usage(error);
        if (run->output.premultiply)
            if (const auto refusal = PremultiplyRefusal(run->output.formats.main, options.output)) return usage(*refusal);
        if (!run->output.formats.main.storesAlpha && needsAlpha)
            return usage(ImageAlphaLost(options.output, run->output.formats.main.info.title));
    }
    run->output.write.keepStored = false;
    run->clampedReachOutput = true;

    // Inputs that are also outputs, and the file checks the image runs make.
    std::vector<FrameFiles> checked;
    if (videoOut) {
        FrameFiles ff;
        ff.output = options.output;
        ff.matte = options.matte;
        ff.preview = options.preview;
        checked.push_back(ff);
    } else {
        checked = plan->imageFrames;
    }
    for (const auto& in : plan->inputs) {
        if (!in.video) continue;
        for (const auto& f : checked)
            for (const auto* o : {&f.output, f.matte ? &*f.matte : nullptr, f.preview ? &*f.preview : nullptr})
                if (o && Canonical(*o) == Canonical(in.path) && !options.overwrite)
                    return usage(*o + ": is also an input; writing over an input needs --overwrite");
    }
    std::size_t skipped = 0;
    if (const int rc = CheckFrames(checked, {}, run->output, extraOutputs, &skipped, &error); rc != kExitOk) {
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
        if (!OpenRunLog(options.log, planned, run, &error)) return usage(error);
    } else {
        run->frames.clear();
        if (!OpenRunLog(options.log, {}, run, &error)) return usage(error);
    }
    run->pickSource = plan->inputs.front().path;
    run->pickFrame = plan->frames.empty() ? 0 : plan->frames.front();
    run->video = plan;
    return kExitOk;
}

namespace {

// A still image input serves every frame: decoded once.
struct StillCache {
    std::mutex mutex;
    bool tried = false;
    std::optional<LoadedImage> image;
    std::string error;
};

struct VideoFrameJob {
    std::size_t seq = 0;
    long long frame = 0;
    std::vector<TwVideoFrame*> decoded;  // per input; null for images
    FrameOutcome outcome;
    std::vector<TwVideoPicture*> pictures;  // per video output
    std::chrono::steady_clock::time_point started;  // when a worker took it
    double seconds = 0;                             // the worker's time on it
};

class Pipeline {
public:
    Pipeline(const TwVideoApi& api, std::size_t limit) : api_(api), limit_(limit) {}

    // The decoder: waits for room, then hands a job to the workers (or, when it failed, straight
    // to the writer). False once the run stops.
    bool WaitForRoom() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return inFlight_ < limit_ || stop_; });
        if (stop_) return false;
        ++inFlight_;
        return true;
    }
    void ToWorkers(std::unique_ptr<VideoFrameJob> job) {
        std::lock_guard<std::mutex> lock(m_);
        ++dispatched_;
        work_.push_back(std::move(job));
        cv_.notify_all();
    }
    void ToWriter(std::unique_ptr<VideoFrameJob> job) {
        std::lock_guard<std::mutex> lock(m_);
        if (job->seq >= dispatched_) ++dispatched_;
        finished_[job->seq] = std::move(job);
        cv_.notify_all();
    }
    void DecoderDone() {
        std::lock_guard<std::mutex> lock(m_);
        decoderDone_ = true;
        cv_.notify_all();
    }
    // A worker's next job; null once there will be none.
    std::unique_ptr<VideoFrameJob> NextWork() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !work_.empty() || decoderDone_; });
        if (work_.empty()) return nullptr;
        auto job = std::move(work_.front());
        work_.pop_front();
        return job;
    }
    // The writer's next job in order; null when every dispatched job has been written.
    std::unique_ptr<VideoFrameJob> NextFinished() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return finished_.count(next_) || (decoderDone_ && next_ >= dispatched_); });
        auto it = finished_.find(next_);
        if (it == finished_.end()) return nullptr;
        auto job = std::move(it->second);
        finished_.erase(it);
        ++next_;
        --inFlight_;
        cv_.notify_all();
        return job;
    }
    void Stop() {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
        cv_.notify_all();
    }
    bool Stopping() {
        std::lock_guard<std::mutex> lock(m_);
        return stop_;
    }
    void Release(VideoFrameJob& job) {
        for (auto*& f : job.decoded) api_.ReleaseFrame(f), f = nullptr;
        for (auto*& p : job.pictures) api_.ReleasePicture(p), p = nullptr;
    }

private:
    const TwVideoApi& api_;
    std::size_t limit_;
    std::mutex m_;
    std::condition_variable cv_;
    std::size_t inFlight_ = 0;
    std::size_t dispatched_ = 0;
    std::size_t next_ = 0;
    bool decoderDone_ = false;
    bool stop_ = false;
    std::deque<std::unique_ptr<VideoFrameJob>> work_;
    std::map<std::size_t, std::unique_ptr<VideoFrameJob>> finished_;
};

}  // namespace

RunTotals RunVideoFrames(PreparedRun& run, const BitmapWork& work) {
    VideoPlan& plan = *run.video;
    const TwVideoApi& api = *plan.api;
    RunTotals totals;
    const std::size_t total = plan.frames.size();
    if (total == 0) return totals;
    int workers = std::max(1, std::min<int>(run.jobs, static_cast<int>(total)));
    ConfigureImageLibrary(workers);
    const bool sequence = total > 1;
    const bool composite = plan.inputs.size() == 2;
    const VideoInput* timing = plan.timing >= 0 ? &plan.inputs[plan.timing] : nullptr;

    // Video outputs open first, so a codec that refuses the size fails before any frame.
    OutputSet outputs;
    std::vector<TwVideoWriter*> writers;
    auto closeWriters = [&] {
        for (auto* w : writers) api.CloseWriter(w);
        writers.clear();
    };
    int width = 0, height = 0;
    for (const auto& in : plan.inputs)
        if (in.video) width = in.info.width, height = in.info.height;
    for (const auto& out : plan.outputs) {
        if (width == 0) {
            // Images made into video: the size of the first frame's image.
            const VideoInput& in = plan.inputs.back();
            std::string error;
            auto image = ReadImage(in.pattern.FileFor(plan.frames.front()), &error);
            if (!image) {
                std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
                ++totals.failed;
                return totals;
            }
            width = image->bitmap->Width();
            height = image->bitmap->Height();
        }
        const std::string temp = outputs.Add(out.path);
        TwVideoWriteSpec spec{};
        spec.path = temp.c_str();
        spec.shownPath = out.path.c_str();
        spec.codec = out.codec->name;
        spec.alpha = out.alpha ? 1 : 0;
        spec.width = width;
        spec.height = height;
        std::string timecode;
        if (timing) {
            spec.rateNum = timing->info.rateNum;
            spec.rateDen = timing->info.rateDen;
            spec.timeBaseNum = timing->info.timeBaseNum;
            spec.timeBaseDen = timing->info.timeBaseDen;
            char tc[64] = {};
            api.TimecodeOfFrame(timing->reader, plan.frames.front(), tc, sizeof tc);
            timecode = tc;
            // The matrix decoding used; the range as stated (the writer settles an unstated one).
            spec.tags = {timing->info.used.matrix, timing->info.tags.range, timing->info.tags.transfer,
                         timing->info.tags.primaries};
            if (out.kind == "-o" && timing->info.audioStreams > 0) {
                spec.audioFrom = timing->path.c_str();
                spec.audioStart = double(api.FramePts(timing->reader, plan.frames.front())) * timing->info.timeBaseNum /
                                  timing->info.timeBaseDen;
                spec.audioFromStart = plan.frames.front() == 0;
            }
        } else {
            spec.rateNum = plan.rateNum;
            spec.rateDen = plan.rateDen;
            spec.timeBaseNum = plan.rateDen;
            spec.timeBaseDen = plan.rateNum;
            spec.tags = kImageTags;
        }
        spec.timecode = timecode.c_str();
        VideoError e;
        TwVideoWriter* w = api.OpenWriter(&spec, e.data(), e.size());
        if (!w) {
            std::fprintf(stderr, "tarnwick: %s\n", e.str().c_str());
            closeWriters();
            ++totals.failed;
            return totals;
        }
        const std::string notes = api.WriterNotes(w);
        if (!notes.empty()) std::fprintf(stderr, "tarnwick: warning: %s\n", notes.c_str());
        writers.push_back(w);
    }

    // Frames in flight: two more than the workers, so none waits for the decoder or the encoder,
    // within a budget (a frame is held about three times over: decoded, as a bitmap and converted
    // for each encoder). Writing images, the workers encode the files too, the slow part, and get
    // 768 MiB of frames. Writing video, the encoders' own threads do that, each holding about
    // three frames more (VideoWriter.cpp); the workers' part is a small share of the time, and
    // 256 MiB of frames keeps the encoders fed.
    const std::size_t frameBytes = std::size_t(std::max(width, 1)) * std::size_t(std::max(height, 1)) * 8;
    const std::size_t perJob = frameBytes * (plan.inputs.size() + 1 + plan.outputs.size());
    const std::size_t budget = std::size_t(writers.empty() ? 768 : 256) << 20;
    const std::size_t inFlight = std::clamp<std::size_t>(budget / std::max<std::size_t>(perJob, 1), 3,
                                                         static_cast<std::size_t>(workers) + 2);
    workers = static_cast<int>(std::min<std::size_t>(workers, inFlight));
    Progress progress(!run.quiet && Progress::StderrIsTerminal(), total, workers);
    Pipeline pipe(api, inFlight);
    std::vector<StillCache> stills(plan.inputs.size());
    const ReadOptions reading = InputReading(run);
    std::mutex report;

    std::thread decoder([&] {
        for (std::size_t seq = 0; seq < total; ++seq) {
            if (Interrupted() || !pipe.WaitForRoom()) break;
            auto job = std::make_unique<VideoFrameJob>();
            job->seq = seq;
            job->frame = plan.frames[seq];
            job->decoded.assign(plan.inputs.size(), nullptr);
            bool ok = true;
            for (std::size_t k = 0; k < plan.inputs.size() && ok; ++k) {
                const VideoInput& in = plan.inputs[k];
                if (!in.video) continue;
                VideoError e;
                int64_t index = -1;
                const int rc = api.ReadFrame(in.reader, job->frame, &job->decoded[k], &index, e.data(), e.size());
                if (rc > 0 && index != job->frame) {
                    api.ReleaseFrame(job->decoded[k]);
                    job->decoded[k] = nullptr;
                    job->outcome = FrameOutcome::Fail(in.path + ": frame " + std::to_string(job->frame) +
                                                      " could not be decoded; the file is damaged");
                    ok = false;
                } else if (rc <= 0) {
                    job->outcome = FrameOutcome::Fail(rc < 0 ? e.str()
                                                             : in.path + ": ended before frame " +
                                                                   std::to_string(job->frame));
                    ok = false;
                }
            }
            if (!ok) {
                pipe.ToWriter(std::move(job));
                break;
            }
            pipe.ToWorkers(std::move(job));
        }
        pipe.DecoderDone();
    });

    auto worker = [&](int slot) {
        FilterHostWindow window;
        Worker w{slot, &progress, &window};
        TwVideoConverter* converter = api.NewConverter();
        std::vector<std::uint16_t> scratch;
        // Each worker keeps its frames' bitmaps for the next frame: a new one each time would
        // cost the system a page fault for every 4 KiB of every frame.
        std::vector<std::unique_ptr<Bitmap>> kept(plan.inputs.size());
        std::vector<std::optional<LoadedImage>> images(plan.inputs.size());
        auto bitmapFor = [&](std::size_t k, int width, int height) {
            std::unique_ptr<Bitmap> bm = std::move(kept[k]);
            if (bm && bm->Width() == width && bm->Height() == height) return bm;
            bm.reset();
            return tarnhost::CreateBitmap(width, height);
        };
        while (auto job = pipe.NextWork()) {
            job->started = std::chrono::steady_clock::now();
            auto finish = [&](FrameOutcome o) {
                job->outcome = std::move(o);
                job->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - job->started).count();
                for (auto*& f : job->decoded) api.ReleaseFrame(f), f = nullptr;
                pipe.ToWriter(std::move(job));
                for (std::size_t k = 0; k < images.size(); ++k) {
                    const VideoInput& in = plan.inputs[k];
                    if (images[k] && (in.video || !in.pattern.isSequence)) kept[k] = std::move(images[k]->bitmap);
                    images[k].reset();
                }
            };
            if (Interrupted() || pipe.Stopping()) {
                finish(FrameOutcome::Stopped());
                continue;
            }
            try {
                // Each input as a bitmap: video frames converted, images read (a still once).
                std::vector<const LoadedImage*> shared(plan.inputs.size(), nullptr);
                std::string error;
                bool ok = true;
                for (std::size_t k = 0; k < plan.inputs.size() && ok; ++k) {
                    const VideoInput& in = plan.inputs[k];
                    if (in.video) {
                        auto bm = bitmapFor(k, in.info.width, in.info.height);
                        if (!bm) {
                            error = in.path + ": not enough memory for a frame";
                            ok = false;
                            break;
                        }
                        VideoError e;
                        if (!api.ConvertFrame(converter, job->decoded[k], reinterpret_cast<std::uint16_t*>(tarnhost::Pixels(*bm)),
                                              std::ptrdiff_t(in.info.width) * 8, e.data(), e.size())) {
                            error = in.path + ": frame " + std::to_string(job->frame) + ": " + e.str();
                            ok = false;
                            break;
                        }
                        api.ReleaseFrame(job->decoded[k]);
                        job->decoded[k] = nullptr;
                        ImageOrigin origin;
                        origin.depth = in.info.bitDepth > 8 ? Depth::U16 : Depth::U8;
                        origin.hadAlpha = in.info.hasAlpha != 0;
                        origin.channels = in.info.hasAlpha ? 4 : 3;
                        images[k] = LoadedImage{std::move(bm), origin};
                    } else if (in.pattern.isSequence) {
                        images[k] = ReadImage(in.pattern.FileFor(job->frame), &error, reading);
                        ok = images[k].has_value();
                    } else {
                        StillCache& c = stills[k];
                        std::lock_guard<std::mutex> lock(c.mutex);
                        if (!c.tried) {
                            c.tried = true;
                            c.image = ReadImage(in.path, &c.error, reading);
                        }
                        if (!c.image) {
                            error = c.error;
                            ok = false;
                        } else {
                            shared[k] = &*c.image;
                        }
                    }
                }
                if (!ok) {
                    finish(FrameOutcome::Fail(error));
                    continue;
                }
                // The pass keys its source in place: a still source is copied for each frame.
                const std::size_t src = plan.inputs.size() - 1;
                if (!images[src]) {
                    const Bitmap& from = *shared[src]->bitmap;
                    auto bm = bitmapFor(src, from.Width(), from.Height());
                    if (!bm) {
                        finish(FrameOutcome::Fail(plan.inputs[src].path + ": not enough memory for a copy"));
                        continue;
                    }
                    std::memcpy(tarnhost::Pixels(*bm), tarnhost::Pixels(from),
                                sizeof(BMM_Color_64) * std::size_t(from.Width()) * from.Height());
                    images[src] = LoadedImage{std::move(bm), shared[src]->origin};
                }
                Bitmap& source = *images[src]->bitmap;
                const Bitmap* fg = nullptr;
                if (composite) {
                    fg = images[0] ? images[0]->bitmap.get() : shared[0]->bitmap.get();
                    if (fg->Width() != source.Width() || fg->Height() != source.Height()) {
                        finish(FrameOutcome::Fail("FG " + plan.inputs[0].path + " is " + std::to_string(fg->Width()) +
                                                  " x " + std::to_string(fg->Height()) + " but BG " +
                                                  plan.inputs[1].path + " is " + std::to_string(source.Width()) +
                                                  " x " + std::to_string(source.Height()) +
                                                  "; the two must be the same size"));
                        continue;
                    }
                }
                if (!writers.empty() && (source.Width() != width || source.Height() != height)) {
                    finish(FrameOutcome::Fail("frame " + std::to_string(job->frame) + " is " +
                                              std::to_string(source.Width()) + " x " + std::to_string(source.Height()) +
                                              " but the video is " + std::to_string(width) + " x " +
                                              std::to_string(height) + "; every frame of a video has one size"));
                    continue;
                }
                FrameOutcome o = RunPassWithStages(run.output.stages, job->frame, source, fg,
                                                   [&] { return work(job->frame, source, fg, w); });
                progress.FrameDone(slot);
                if (o.kind != FrameOutcome::Done) {
                    finish(std::move(o));
                    continue;
                }
                if (writers.empty()) {
                    if (!WriteFrameOutputs(source, images[src]->origin, plan.imageFrames[job->seq], run.output, &error))
                        o = FrameOutcome::Fail(error);
                    finish(std::move(o));
                    continue;
                }
                BMM_Color_64* px = tarnhost::Pixels(source);
                const std::size_t n = std::size_t(source.Width()) * source.Height();
                const std::ptrdiff_t stride = std::ptrdiff_t(source.Width()) * 8;
                job->pictures.assign(plan.outputs.size(), nullptr);
                // Matte and preview first: the main output may be premultiplied in place.
                for (int pass = 0; pass < 2 && ok; ++pass)
                    for (std::size_t i = 0; i < plan.outputs.size() && ok; ++i) {
                        const VideoOutput& out = plan.outputs[i];
                        if ((out.kind == "-o") != (pass == 1)) continue;
                        const std::uint16_t* rgba = reinterpret_cast<const std::uint16_t*>(px);
                        if (out.kind == "--matte") {
                            scratch.resize(n * 4);
                            MatteRgba(px, n, scratch.data());
                            rgba = scratch.data();
                        } else if (out.kind == "--preview") {
                            scratch.resize(n * 4);
                            PreviewPixels(px, source.Width(), source.Height(), 4, scratch.data());
                            rgba = scratch.data();
                        } else if (run.output.premultiply) {
                            Premultiply(px, n);
                        }
                        const int64_t pts = timing ? api.FramePts(timing->reader, job->frame) -
                                                         api.FramePts(timing->reader, plan.frames.front())
                                                   : static_cast<int64_t>(job->seq);
                        VideoError e;
                        job->pictures[i] = api.MakePicture(writers[i], converter, rgba, stride, pts, e.data(), e.size());
                        if (!job->pictures[i]) {
                            o = FrameOutcome::Fail(e.str());
                            ok = false;
                        }
                    }
                finish(std::move(o));
            } catch (const std::bad_alloc&) {
                finish(FrameOutcome::Fail("out of memory while working on frame " + std::to_string(job->frame) +
                                          " (try fewer frames at once with -j)"));
            } catch (const std::exception& e) {
                finish(FrameOutcome::Fail(std::string("frame ") + std::to_string(job->frame) + ": " + e.what()));
            }
        }
        api.FreeConverter(converter);
    };
    std::vector<std::thread> threads;
    for (int s = 0; s < workers; ++s) threads.emplace_back(worker, s);

    // The writer: every job in order. A frame not done ends a video output there; image outputs
    // are each frame's own, so the other frames go on.
    FrameLog* log = FrameLog::Current();
    auto record = [&](const VideoFrameJob& job, const char* status, const std::string& error) {
        FrameRecord r{job.frame, {}, {}, status, job.seconds, error};
        for (const auto& in : plan.inputs)
            r.inputs.push_back(in.video || !in.pattern.isSequence ? in.path : in.pattern.FileFor(job.frame));
        r.output = writers.empty() ? plan.imageFrames[job.seq].output : plan.outputs.front().path;
        return r;
    };
    static const char* kStatus[] = {"done", "failed", "interrupted"};
    // A video output's frames are logged once the file is kept or given up.
    std::vector<FrameRecord> pending;
    std::vector<bool> reached(total, false);
    bool writing = true, failedOutput = false;
    long long lastWritten = -1;
    std::size_t written = 0;
    while (auto job = pipe.NextFinished()) {
        FrameOutcome& o = job->outcome;
        if (writing && o.kind == FrameOutcome::Done) {
            for (std::size_t i = 0; i < writers.size() && o.kind == FrameOutcome::Done; ++i) {
                VideoError e;
                TwVideoPicture* p = job->pictures[i];
                job->pictures[i] = nullptr;
                if (!api.WritePicture(writers[i], p, e.data(), e.size())) o = FrameOutcome::Fail(e.str());
            }
        }
        // Once a video output has ended, the frames after its end are not in it; an image output
        // was written by its worker and stays.
        if (!writing && !writers.empty() && o.kind == FrameOutcome::Done) o = FrameOutcome::Stopped();
        pipe.Release(*job);
        reached[job->seq] = true;
        FrameRecord line = record(*job, kStatus[o.kind], o.error);
        if (writers.empty()) {
            if (log) log->Write(line);
        } else {
            pending.push_back(std::move(line));
        }
        std::lock_guard<std::mutex> lock(report);
        switch (o.kind) {
            case FrameOutcome::Done:
                ++totals.done;
                ++written;
                totals.pixels += o.pixels;
                totals.keyed += o.keyed;
                lastWritten = job->frame;
                break;
            case FrameOutcome::Failed:
                ++totals.failed;
                totals.failedFrames.push_back(job->frame);
                if (!writers.empty()) {
                    failedOutput = true;
                    writing = false;
                    pipe.Stop();
                    progress.Finish();
                }
                progress.Print("tarnwick: " + (sequence ? "frame " + std::to_string(job->frame) + ": " : std::string()) +
                               o.error);
                break;
            case FrameOutcome::Interrupted:
                ++totals.interrupted;
                totals.unfinishedFrames.push_back(job->frame);
                writing = false;
                pipe.Stop();
                break;
        }
    }
    decoder.join();
    for (auto& t : threads) t.join();
    progress.Finish();
    // Frames never handed out, once the run stopped.
    for (std::size_t seq = 0; seq < total; ++seq)
        if (!reached[seq]) totals.unfinishedFrames.push_back(plan.frames[seq]);

    if (!writers.empty()) {
        const bool keep = !failedOutput && written > 0 && !(Interrupted() && plan.noPartial);
        bool kept = false;
        if (keep) {
            // All of the audio when the run covers the clip to its end, else up to the last frame.
            double end = -1;
            if (timing && (written < total || plan.frames.back() != timing->info.frames - 1)) {
                const double tb = double(timing->info.timeBaseNum) / timing->info.timeBaseDen;
                end = double(api.FramePts(timing->reader, lastWritten) - api.FramePts(timing->reader, plan.frames.front())) *
                          tb +
                      double(timing->info.rateDen) / timing->info.rateNum;
            }
            std::string error;
            for (auto* w : writers) {
                VideoError e;
                if (!api.FinishWriter(w, end, e.data(), e.size())) {
                    error = e.str();
                    break;
                }
            }
            closeWriters();
            if (error.empty()) outputs.Commit(run.output.overwrite, &error);
            kept = error.empty();
            if (!error.empty()) {
                std::fprintf(stderr, "tarnwick: %s; nothing was written\n", error.c_str());
                ++totals.failed;
            } else if (Interrupted()) {
                std::fprintf(stderr, "tarnwick: %s holds the %zu whole frame%s done before the interrupt (%lld to %lld), "
                             "a complete file\n",
                             plan.outputs.front().path.c_str(), written, written == 1 ? "" : "s",
                             static_cast<long long>(plan.frames.front()), lastWritten);
            }
        } else {
            closeWriters();
            outputs.Abandon();
            if (failedOutput)
                std::fprintf(stderr, "tarnwick: nothing was written to %s\n", plan.outputs.front().path.c_str());
            else if (Interrupted())
                std::fprintf(stderr, "tarnwick: %s\n",
                             plan.noPartial ? "--no-partial: the video output was not written"
                                            : "no whole frame was done, so the video output was not written");
        }
        // The frames of a file given up were not written after all.
        for (auto& line : pending) {
            if (!kept && std::string(line.status) == "done") {
                line.status = Interrupted() ? "interrupted" : "failed";
                line.error = "nothing was written to " + plan.outputs.front().path;
            }
            if (log) log->Write(line);
        }
    }
    return totals;
}

std::optional<Rgb8> PickVideoColor(const std::string& path, long long frame, PixelPos at, std::string* error,
                                   int* exitCode) {
    *exitCode = kExitFailed;
    const TwVideoApi* api = VideoModule(error);
    if (!api) return std::nullopt;
    TwVideoInfo info{};
    VideoError e;
    TwVideoReader* r = api->OpenReader(path.c_str(), &info, e.data(), e.size());
    if (!r) return *error = e.str(), std::nullopt;
    std::optional<Rgb8> result;
    if (at.x >= info.width || at.y >= info.height) {
        *exitCode = kExitUsage;
        *error = "--pick " + std::to_string(at.x) + "," + std::to_string(at.y) + ": outside " + path + " (" +
                 std::to_string(info.width) + " x " + std::to_string(info.height) + ")";
    } else {
        TwVideoFrame* f = nullptr;
        int64_t index = -1;
        if (api->ReadFrame(r, frame, &f, &index, e.data(), e.size()) <= 0) {
            *error = e.str().empty() ? path + ": has no frame " + std::to_string(frame) : e.str();
        } else {
            std::vector<std::uint16_t> rgba(std::size_t(info.width) * info.height * 4);
            TwVideoConverter* c = api->NewConverter();
            if (api->ConvertFrame(c, f, rgba.data(), std::ptrdiff_t(info.width) * 8, e.data(), e.size())) {
                const std::uint16_t* p = rgba.data() + (std::size_t(at.y) * info.width + at.x) * 4;
                result = Rgb8{p[0] >> 8, p[1] >> 8, p[2] >> 8};
            } else {
                *error = path + ": " + e.str();
            }
            api->FreeConverter(c);
            api->ReleaseFrame(f);
        }
    }
    api->CloseReader(r);
    return result;
}

}  // namespace tarnwick_engine
