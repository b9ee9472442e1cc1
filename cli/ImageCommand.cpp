#include "ImageCommand.h"

#include <cstdio>
#include <thread>

#include "Interrupt.h"
#include "PluginHost.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_cli {

// Errors, warnings and notes all go to stderr, so they cannot mix with an image sent to standard
// output.
void PrintError(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "tarnwick %s: %s\n", command.c_str(), message.c_str());
}

int PrepareImageCommand(const std::string& command, const ImageCommandOptions& options,
                        const std::vector<std::pair<std::string, std::string>>& inputs,
                        const std::vector<std::string>& extraOutputs, PreparedRun* run) {
    run->started = std::chrono::steady_clock::now();
    auto usage = [&](const std::string& message) {
        PrintError(command, message);
        return kExitUsage;
    };
    std::vector<long long> frames;
    if (options.frames) {
        auto f = ParseFrameRange("--frames", *options.frames);
        if (!f) return usage(f.error);
        frames = *f.value;
    }
    run->jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (options.jobs) {
        auto j = ParseJobs("-j", *options.jobs);
        if (!j) return usage(j.error);
        run->jobs = *j.value;
    }
    if (options.depth) {
        auto d = ParseDepth("--depth", *options.depth);
        if (!d) return usage(d.error);
        run->output.write.depth = *d.value;
    }
    if (options.compression) {
        auto c = ParseCompression("--compression", *options.compression);
        if (!c) return usage(c.error);
        run->output.write.compression = *c.value;
    }
    if (options.pick) {
        auto p = ParsePixel("--pick", *options.pick);
        if (!p) return usage(p.error);
        run->pick = *p.value;
    }
    if (options.skipExisting && options.overwrite)
        return usage("--skip-existing and --overwrite contradict each other; give one");
    run->output.overwrite = options.overwrite;
    run->output.skipExisting = options.skipExisting;
    run->output.premultiply = options.premultiply;
    run->quiet = options.quiet;
    run->pluginPath = options.plugin.value_or(DefaultPluginPath());

    std::string error;
    auto plan = PlanFrames(inputs, options.output, options.matte, options.preview, frames, &error);
    if (!plan) return usage(error);
    if (plan->empty()) return usage("no frames to run");

    // The output formats, depths and compression, from the first frame's names.
    const FrameFiles& first = plan->front();
    std::vector<std::string> outputs{first.output};
    if (first.matte) outputs.push_back(*first.matte);
    if (first.preview) outputs.push_back(*first.preview);
    for (const auto& o : outputs) {
        if (!CheckOutputFormat(o, &error)) return usage(error);
        if (run->output.write.depth && !OutputDepth(o, Depth::U16, run->output.write.depth, &error))
            return usage(error);
        if (run->output.write.compression && !CheckCompression(o, *run->output.write.compression, &error))
            return usage(error);
    }

    if (!FormatStoresAlpha(first.output) && !options.quiet)
        PrintError(command, "warning: " + first.output +
                                ": this format stores no alpha, so the output's alpha is dropped (write .png, .tif or .exr, "
                                "or add --matte)");
    run->pickSource = plan->front().inputs.front();
    if (!CheckFrames(*plan, run->output, extraOutputs, &run->skipped, &error)) {
        PrintError(command, error);
        return kExitFailed;
    }
    run->frames = std::move(*plan);
    return kExitOk;
}

std::optional<Rgb8> PickColor(const std::string& path, PixelPos at, std::string* error) {
    auto image = ReadImage(path, error);
    if (!image) return std::nullopt;
    const Bitmap& bm = *image->bitmap;
    if (at.x >= bm.Width() || at.y >= bm.Height()) {
        *error = "--pick " + std::to_string(at.x) + "," + std::to_string(at.y) + ": outside " + path + " (" +
                 std::to_string(bm.Width()) + " x " + std::to_string(bm.Height()) + ")";
        return std::nullopt;
    }
    const BMM_Color_64 p = tarnhost::Pixels(bm)[std::size_t(at.y) * bm.Width() + at.x];
    return Rgb8{p.r >> 8, p.g >> 8, p.b >> 8};
}

int FinishRun(const std::string& command, const PreparedRun& run, const RunTotals& totals) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
    if (!run.quiet) {
        const double share = totals.pixels ? 100.0 * double(totals.keyed) / double(totals.pixels) : 0.0;
        std::string line = "tarnwick " + command + ": " + std::to_string(totals.done) + " frame" +
                           (totals.done == 1 ? "" : "s");
        if (run.skipped) line += " (" + std::to_string(run.skipped) + " skipped, already done)";
        if (totals.failed) line += ", " + std::to_string(totals.failed) + " failed";
        char tail[160];
        std::snprintf(tail, sizeof tail, ", %llu pixels, %llu keyed (%.1f%%), %.2f s",
                      static_cast<unsigned long long>(totals.pixels),
                      static_cast<unsigned long long>(totals.keyed), share, seconds);
        line += tail;
        if (Interrupted()) line += ", interrupted";
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    if (Interrupted()) {
        PrintError(command, "interrupted; finished frames were kept, nothing partial was written");
        return kExitInterrupted;
    }
    return totals.failed ? kExitFailed : kExitOk;
}

}  // namespace tarnwick_cli
