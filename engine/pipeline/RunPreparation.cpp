#include "pipeline/RunPreparation.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "frames/FileOrPattern.h"
#include "frames/FrameScan.h"
#include "frames/UsableCores.h"
#include "notation/FarmTask.h"
#include "outputs/LeftoverTemporaries.h"
#include "outputs/StandardStreams.h"
#include "plugin_host/Interrupt.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Bitmaps.h"
#include "video/VideoRun.h"
#include "VideoCodecs.h"

namespace tarnwick_engine {

void PrintError(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "tarnwick %s: %s\n", command.c_str(), message.c_str());
}

int PrepareJob(const Job& job, PreparedRun* run) {
    run->started = std::chrono::steady_clock::now();
    const std::string& command = job.command;
    const JobOutputs& given = job.outputs;
    // Streams ("-") are replaced by temporary files below; everything after sees files.
    JobOutputs outputs = given;
    std::vector<std::pair<std::string, std::string>> inputs = job.LabelledInputs();
    const std::vector<std::string>& extraOutputs = job.extraOutputs;
    const AlphaNeed alpha = job.alpha;
    auto usage = [&](const std::string& message) {
        PrintError(command, message);
        return kExitUsage;
    };
    if (auto problem = CheckJob(job)) return usage(*problem);
    if (job.HoldsFrames()) {
        auto problem = PrepareHeldJob(job, run);
        return problem ? usage(*problem) : kExitOk;
    }
    std::vector<long long> frames = job.frames.value_or(std::vector<long long>{});
    const bool video = job.IsVideo();
    run->task = job.task;
    run->jobs = job.jobs.value_or(UsableCores());
    if (job.depth) run->output.write.depth = *job.depth;
    if (job.compression) run->output.write.compression = *job.compression;
    run->pick = job.pick;
    {
        bool sequence = !frames.empty();
        for (const auto& [label, text] : inputs) {
            const auto p = FileOrPattern(label, text);
            sequence |= p && p.value->isSequence;
        }
        run->streams = std::make_shared<StandardStreams>();
        std::string why;
        if (const int rc = run->streams->Resolve(inputs, outputs.main, outputs.matte, outputs.preview,
                                                 outputs.streamFormat, sequence, &why);
            rc != kExitOk)
            return PrintError(command, why), rc;
    }
    // One line per run when an output holds fewer bits than its input and no --depth was asked.
    run->output.write.note = [command, said = std::make_shared<std::atomic<bool>>(false)](const std::string& m) {
        if (!said->exchange(true)) PrintError(command, "note: " + m);
    };
    run->output.overwrite = job.overwrite;
    run->output.skipExisting = job.skipExisting;
    run->output.premultiply = job.premultiply;
    run->quiet = job.quiet;
    run->alphaNeed = alpha;
    run->pluginPath = PluginPath(job.plugin);
    if (video) return PrepareVideoRun(job, outputs, inputs, run);

    // A folder given as an output would otherwise be judged by its missing extension.
    for (const auto& [label, path] : {std::pair{"-o", std::optional<std::string>(outputs.main)},
                                      std::pair{"--matte", outputs.matte}, std::pair{"--preview", outputs.preview}}) {
        if (!path) continue;
        std::error_code ec;
        if (!path->empty() && (path->back() == '/' || std::filesystem::is_directory(*path, ec)))
            return usage(std::string(label) + " \"" + *path + "\": is a folder; name an output file in it, such as " +
                         (std::filesystem::path(*path) / "keyed.png").lexically_normal().string());
    }

    const long long offset = job.frameOffset.value_or(0);

    // The frames: as given, or those the first input that is a pattern finds.
    std::string error;
    std::vector<FramePattern> inPatterns;
    for (const auto& [label, text] : inputs) {
        auto p = FileOrPattern(label, text);
        if (!p) return usage(p.error);
        inPatterns.push_back(*p.value);
    }
    if (!job.frames)
        for (std::size_t k = 0; k < inPatterns.size(); ++k) {
            if (!inPatterns[k].isSequence) continue;
            auto found = DiscoverFrames(inputs[k].first, inputs[k].second, inPatterns[k], &error);
            if (!found) return PrintError(command, error), kExitFailed;
            frames = std::move(*found);
            run->framesFound = FrameListText(frames);
            break;
        }
    if (job.frameOffset) {
        if (frames.empty())
            return usage("--frame-offset renumbers the frames of a sequence; the input is a single image");
        auto out = ParseFramePattern("-o", outputs.main);
        if (out && !out.value->isSequence)
            return usage("--frame-offset renumbers output frames: name -o with a frame pattern such as "
                         "shot_key.####.png");
        const auto [low, high] = std::minmax_element(frames.begin(), frames.end());
        if (*low + offset < 0 || *high + offset > kMaxFrame)
            return usage("--frame-offset " + std::to_string(offset) + " takes frame " +
                         std::to_string(*low + offset < 0 ? *low : *high) + " outside 0.." + std::to_string(kMaxFrame));
    }
    // The patterns are checked on two frames before anything is looked at, and each input's first
    // missing frame is said before the names of every frame are made.
    {
        const std::vector<long long> two(frames.begin(), frames.begin() + std::min<std::size_t>(frames.size(), 2));
        if (!PlanFrames(inputs, outputs.main, outputs.matte, outputs.preview, two, &error, offset))
            return usage(error);
        ScanProgress scan(run->progress, frames.size());
        if (!CheckSequenceInputs(inputs, inPatterns, frames, &scan, &error))
            return PrintError(command, error), kExitFailed;
    }
    auto plan = PlanFrames(inputs, outputs.main, outputs.matte, outputs.preview, frames, &error, offset);
    if (!plan) return usage(error);
    if (plan->empty()) return usage("no frames to run");
    run->sequence = !frames.empty();

    // The output formats, depths and compression, once, from the first frame's names.
    const FrameFiles& first = plan->front();
    if (!FindOutputFormats(first, run->output.write, &run->output.formats, &error)) return usage(error);
    const OutputFormat& mainFormat = run->output.formats.main;
    if (job.premultiply)
        if (const auto refusal = PremultiplyRefusal(mainFormat, given.main)) return usage(*refusal);

    {
        // The inputs' own samples are kept only when the main output can take them: it is written
        // in half or float for a half or float input.
        auto floatFor = [&](Depth input) {
            std::string ignored;
            const auto d = OutputDepth(mainFormat, first.output, input, run->output.write.depth, &ignored);
            return d && (*d == Depth::Half || *d == Depth::Float);
        };
        run->output.write.keepStored = job.keepsColour && (floatFor(Depth::Half) || floatFor(Depth::Float));
        run->clampedReachOutput = !run->output.write.keepStored;
    }
    run->pickSource = plan->front().inputs.front();
    const std::vector<FrameFiles> planned = *plan;
    ScanProgress scan(run->progress, plan->size() * (inputs.size() + 1));
    if (const int rc = CheckFrames(*plan, inputs, run->output, extraOutputs, &run->skipped, &error, &scan);
        rc != kExitOk) {
        PrintError(command, error);
        return rc;
    }
    if (job.colour.Any()) {
        if (const int rc = ColourStage::Prepare(job.colour, inputs, planned.front(), run->output.formats,
                                                job.keepsColour, &run->colour, &error);
            rc != kExitOk)
            return PrintError(command, error), rc;
        run->output.colour = run->colour;
    }
    // Warnings are printed with --quiet too; it hides the progress and the summary only. They
    // name the output as given, and only once the run is going to write it.
    const std::string shownOutput = StandardStreams::IsStream(given.main) ? "standard output" : outputs.main;
    if (!mainFormat.storesAlpha) {
        bool inputAlpha = false;
        if (alpha != AlphaNeed::Always)
            for (const auto& in : planned.front().inputs) inputAlpha = inputAlpha || ImageHasAlpha(in);
        if (MainOutputNeedsAlpha(alpha, inputAlpha))
            return usage(ImageAlphaLost(shownOutput, mainFormat.info.title));
    } else if (mainFormat.name == "openexr" && !job.premultiply)
        run->straightAlphaOutput = shownOutput;
    run->frames = std::move(*plan);

    // The run will start: from here on files may be touched.
    if (!OpenRunLog(job.log, planned, run, &error)) return usage(error);
    std::vector<std::string> written = extraOutputs;
    for (const auto& f : planned) {
        written.push_back(f.output);
        if (f.matte) written.push_back(*f.matte);
        if (f.preview) written.push_back(*f.preview);
    }
    if (const auto removed = RemoveLeftoverTemporaries(written); !removed.empty())
        PrintError(command, "note: removed " +
                                (removed.size() == 1 ? std::string("a temporary file")
                                                     : std::to_string(removed.size()) + " temporary files") +
                                " an earlier run left when it was stopped: " + removed.front() +
                                (removed.size() > 1 ? " (and " + std::to_string(removed.size() - 1) + " more)" : ""));
    return kExitOk;
}

std::optional<std::string> PrepareHeldJob(const Job& job, PreparedRun* run) {
    run->started = std::chrono::steady_clock::now();
    if (auto problem = CheckJob(job)) return problem;
    if (!job.HoldsFrames()) return "no frame held in memory given";
    FrameFiles frame;
    frame.frame = job.frames ? job.frames->front() : 0;
    for (const auto& in : job.inputs) {
        frame.inputs.push_back(in.text);
        run->heldInputs.push_back(in.held);
    }
    frame.output = job.outputs.main;
    run->heldOutput = job.outputs.held;
    run->frames = {std::move(frame)};
    run->jobs = 1;  // one frame
    run->pick = job.pick;
    run->pickSource = job.inputs.front().text;
    run->quiet = job.quiet;
    run->alphaNeed = job.alpha;
    run->countKeyed = false;  // frames held in memory are given back without a summary
    return std::nullopt;
}

bool OpenRunLog(const std::optional<std::string>& log, const std::vector<FrameFiles>& planned, PreparedRun* run,
                std::string* error) {
    if (!log) return true;
    run->log = FrameLog::Open(*log, run->task, error);
    if (!run->log) return false;
    FrameLog::SetCurrent(run->log.get());
    std::set<long long> running;
    for (const auto& f : run->frames) running.insert(f.frame);
    for (const auto& f : planned)
        if (!running.count(f.frame)) run->log->Write({f.frame, f.inputs, f.output, "skipped", 0.0, {}});
    return true;
}

std::optional<KeyPicture> ReadKeyPicture(const std::string& path, long long frame, const ColourStage* colour,
                                         std::string* error) {
    KeyPicture picture;
    if (tarnwick_video::IsVideoInputPath(path)) {
        auto clip = ReadClipPicture(path, frame, error);
        if (!clip) return std::nullopt;
        picture.width = clip->width, picture.height = clip->height;
        picture.clipFrame = std::move(clip->pixels);
        picture.pixels = picture.clipFrame.data();
        return picture;
    }
    ReadOptions reading;
    reading.colour = colour;
    auto image = ReadImage(path, error, reading);
    if (!image) return std::nullopt;
    picture.image = std::move(image->bitmap);
    picture.width = picture.image->Width(), picture.height = picture.image->Height();
    picture.pixels = tarnhost::Pixels(*picture.image);
    return picture;
}

std::string PickOutside(PixelPos at, const std::string& path, const KeyPicture& picture) {
    return "--pick " + std::to_string(at.x) + "," + std::to_string(at.y) + ": outside " + path + " (" +
           std::to_string(picture.width) + " x " + std::to_string(picture.height) + ")";
}

std::optional<Rgb8> PickColor(const std::string& path, PixelPos at, std::string* error, int* exitCode,
                              long long frame, const ColourStage* colour) {
    *exitCode = kExitFailed;
    auto picture = ReadKeyPicture(path, frame, colour, error);
    if (!picture) return std::nullopt;
    if (at.x >= picture->width || at.y >= picture->height) {
        *exitCode = kExitUsage;
        *error = PickOutside(at, path, *picture);
        return std::nullopt;
    }
    const BMM_Color_64 p = picture->pixels[std::size_t(at.y) * picture->width + at.x];
    return Rgb8{p.r >> 8, p.g >> 8, p.b >> 8};
}

ReadOptions InputReading(PreparedRun& run) {
    ReadOptions r;
    r.clamped = &run.clamped;
    r.keepStored = run.output.write.keepStored;
    r.keepExtra = run.output.formats.main.name == "openexr";  // only OpenEXR outputs hold extra channels
    r.colour = run.colour.get();
    r.keepOwnColour = run.colour && run.colour->KeepsOwnColour();
    return r;
}

int FinishRun(const std::string& command, const PreparedRun& run, const RunTotals& totals,
              const std::string& keySettings) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
    if (!run.quiet) {
        const double share = totals.pixels ? 100.0 * double(totals.keyed) / double(totals.pixels) : 0.0;
        std::string line = "tarnwick " + command + ": " + std::to_string(totals.done) + " frame" +
                           (totals.done == 1 ? "" : "s");
        if (!run.framesFound.empty()) line += " (found " + run.framesFound + ")";
        if (run.skipped) line += " (" + std::to_string(run.skipped) + " skipped, already done)";
        if (totals.failed) line += ", " + std::to_string(totals.failed) + " failed";
        char tail[160];
        std::snprintf(tail, sizeof tail, ", %llu pixels, %llu keyed (%.1f%%), %.2f s",
                      static_cast<unsigned long long>(totals.pixels),
                      static_cast<unsigned long long>(totals.keyed), share, seconds);
        line += tail;
        if (Interrupted()) line += ", interrupted";
        // Standard output may carry the image itself.
        std::FILE* to = run.streams && run.streams->WritesStandardOutput() ? stderr : stdout;
        std::fprintf(to, "%s\n", line.c_str());
        if (run.colour)
            for (const auto& l : run.colour->Describe()) std::fprintf(to, "tarnwick %s: %s\n", command.c_str(), l.c_str());
        std::fflush(to);
    }
    if (!run.straightAlphaOutput.empty() && totals.done > 0)
        PrintError(command, "note: " + run.straightAlphaOutput +
                                ": alpha is written straight (colour not multiplied by alpha), exactly as keyed; most "
                                "OpenEXR readers expect premultiplied colour: add --premultiply for that");
    if (const std::uint64_t clamped = run.clamped.load(); clamped > 0) {
        PrintError(command, "note: " + std::to_string(clamped) +
                                " float sample" + (clamped == 1 ? " was" : "s were") +
                                " outside 0..1 (or NaN) and keyed as clamped to 0..1, the range of the plug-in's "
                                "16-bit pixels" +
                                (run.clampedReachOutput ? std::string("; the outputs hold the clamped values")
                                                        : std::string("; the outputs keep the inputs' own colour")));
    }
    if (totals.done > 0 && totals.pixels > 0 && totals.keyed == 0 && !Interrupted())
        PrintError(command, "warning: no pixel was keyed (" + keySettings +
                                "); check the key colour and thresholds, or take the key from a pixel with --pick X,Y");
    // Lists that paste into --frames, for sequences.
    if (totals.failed && run.sequence) {
        const std::string list = FrameListText(Ascending(totals.failedFrames));
        PrintError(command, std::to_string(totals.failed) + " frame" + (totals.failed == 1 ? "" : "s") +
                                " failed: " + list + " (run them again with --frames " + list + ")");
    }
    // Frames a failure kept from running (a clip that cannot be decoded past a damaged frame).
    if (!Interrupted() && run.sequence && !totals.unfinishedFrames.empty()) {
        const std::string list = FrameListText(Ascending(totals.unfinishedFrames));
        const std::size_t n = totals.unfinishedFrames.size();
        PrintError(command, std::to_string(n) + " frame" + (n == 1 ? " was" : "s were") + " not run: " + list +
                                " (run them with --frames " + list + " once the input is mended)");
    }
    int rc = totals.failed ? kExitFailed : kExitOk;
    if (run.log && !run.log->Failure().empty()) {
        PrintError(command, run.log->Failure() + "; the log misses frames of this run");
        rc = kExitFailed;
    }
    if (Interrupted()) {
        std::string line = "interrupted; finished frames were kept, nothing partial was written";
        if (run.sequence && !totals.unfinishedFrames.empty()) {
            const std::string list = FrameListText(Ascending(totals.unfinishedFrames));
            line += "; not written: " + list + " (resume with --skip-existing, or --frames " + list + ")";
        }
        PrintError(command, line);
        return 128 + InterruptSignal();
    }
    if (rc == kExitOk && totals.done > 0 && run.streams) {
        std::string why;
        if (!run.streams->Deliver(&why)) {
            PrintError(command, why);
            rc = kExitFailed;
        }
    }
    return rc;
}

}  // namespace tarnwick_engine
